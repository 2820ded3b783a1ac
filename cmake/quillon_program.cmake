# quillon_program(<name> <recompiled library>)
#
# The program linked with a given library of recompiled routines.
function(quillon_program name recompiled)
  add_executable(${name} ${CMAKE_SOURCE_DIR}/driver/main.cpp)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  target_link_libraries(${name} PRIVATE quillon_driver ${recompiled} quillon_warnings)
endfunction()

# quillon_cartridge_program(<name> SET <set name> ROM_DIR <dir> SCRIPT <ld script>
#                           SOURCES <68000 sources>... [FLAGS <flags>...]
#                           [MISSES <miss files>...] [UNITS <n>])
#
# A program of its own for another game program: the ROM set made with
# testcart_program_set in ROM_DIR, its routines translated into
# <name>_routines (generated into recompiled/ of the caller's build folder)
# and the program <name> linked with them.
function(quillon_cartridge_program name)
  cmake_parse_arguments(arg "" "SET;ROM_DIR;SCRIPT;UNITS" "SOURCES;FLAGS;MISSES" ${ARGN})
  testcart_program_set(${arg_SET} DIR ${arg_ROM_DIR} SCRIPT ${arg_SCRIPT}
    SOURCES ${arg_SOURCES} FLAGS ${arg_FLAGS})
  set(units)
  if(arg_UNITS)
    set(units UNITS ${arg_UNITS})
  endif()
  quillon_translation(${name}_routines
    ROM_DIR ${arg_ROM_DIR}
    OUTPUT_DIR ${CMAKE_CURRENT_BINARY_DIR}/recompiled
    DEPENDS ${arg_SET}_roms ${arg_ROM_DIR}/417-p1.p1 ${arg_ROM_DIR}/sp-s2.sp1
    MISSES ${arg_MISSES}
    ${units})
  quillon_program(${name} ${name}_routines)
endfunction()
