# quillon_translation(<library> (ROM_DIR <dir> | EMPTY) OUTPUT_DIR <dir>
#                     [BIOS_DIR <dir>] [BIOS <file name>]
#                     [DEPENDS <targets or files>...] [MISSES <files>...] [UNITS <n>])
#
# Runs quillon_translate over the ROM set in ROM_DIR at build time and builds
# the generated translation units and entry table into a static library. The
# system files are read from BIOS_DIR (default: ROM_DIR), the system ROM
# under the name BIOS (default: sp-s2.sp1).
# EMPTY makes an empty entry table instead (everything interpreted).
function(quillon_translation library)
  # PARSE_ARGV keeps a ROM directory whose name holds ";" in one piece.
  cmake_parse_arguments(PARSE_ARGV 1 arg "EMPTY" "ROM_DIR;BIOS_DIR;BIOS;OUTPUT_DIR;UNITS"
                        "DEPENDS;MISSES")
  if(NOT arg_UNITS)
    set(arg_UNITS 32)
  endif()
  set(outputs ${arg_OUTPUT_DIR}/entry_table.cpp)
  math(EXPR last_unit "${arg_UNITS} - 1")
  foreach(u RANGE ${last_unit})
    if(u LESS 10)
      list(APPEND outputs ${arg_OUTPUT_DIR}/unit_0${u}.cpp)
    else()
      list(APPEND outputs ${arg_OUTPUT_DIR}/unit_${u}.cpp)
    endif()
  endforeach()
  set(miss_args)
  foreach(f ${arg_MISSES})
    list(APPEND miss_args --misses ${f})
  endforeach()
  set(rom_stamp)
  if(arg_EMPTY)
    set(source_args --empty)
    set(comment "Writing an empty table of recompiled routines")
  else()
    # A command's arguments are lists: its ";" must reach it as a character.
    string(REPLACE ";" "$<SEMICOLON>" rom_dir "${arg_ROM_DIR}")
    set(bios_dir ${rom_dir})
    if(NOT "${arg_BIOS_DIR}" STREQUAL "")
      string(REPLACE ";" "$<SEMICOLON>" bios_dir "${arg_BIOS_DIR}")
    endif()
    set(bios sp-s2.sp1)
    if(NOT "${arg_BIOS}" STREQUAL "")
      string(REPLACE ";" "$<SEMICOLON>" bios "${arg_BIOS}")
    endif()
    set(source_args --rom-path ${rom_dir} --bios-path ${bios_dir} --bios ${bios})
    set(comment "Translating the 68000 code of ${arg_ROM_DIR}")
    # The translation reads the files of the set, in both directories, and
    # the miss files; a stamp of their contents, checked at every build,
    # makes it run again when one of them changes (a miss file rewritten
    # with the same list does not).
    set(rom_stamp ${arg_OUTPUT_DIR}/rom_set.stamp)
    string(REPLACE ";" "$<SEMICOLON>" misses "${arg_MISSES}")
    add_custom_target(${library}_rom_set
      COMMAND ${CMAKE_COMMAND} -DROM_DIR=${rom_dir} -DBIOS_DIR=${bios_dir} -DBIOS=${bios}
              -DSTAMP=${rom_stamp} -DMISSES=${misses}
              -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/rom_set_stamp.cmake
      BYPRODUCTS ${rom_stamp}
      VERBATIM)
    foreach(dependency ${arg_DEPENDS})
      if(TARGET ${dependency})
        add_dependencies(${library}_rom_set ${dependency})
      endif()
    endforeach()
  endif()
  file(MAKE_DIRECTORY ${arg_OUTPUT_DIR})
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND quillon_translate ${source_args} --out ${arg_OUTPUT_DIR} --units ${arg_UNITS} ${miss_args}
    DEPENDS quillon_translate ${arg_DEPENDS} ${rom_stamp}
    COMMENT "${comment}"
    VERBATIM)
  # The translation runs in a target of its own, so that it waits only for
  # the translator and the ROM set, not for the libraries that the routines
  # link with (a custom command in the library would inherit those).
  add_custom_target(${library}_sources DEPENDS ${outputs})
  add_library(${library} STATIC ${outputs} ${CMAKE_SOURCE_DIR}/recompiled/image_check.cpp)
  add_dependencies(${library} ${library}_sources)
  # Generated code is large and plain; it is optimised in every build type.
  # In the sanitizer build it is compiled as in Release: not instrumented
  # (the code it calls is, and verify replay and the exerciser check it
  # against the instrumented interpreter) and without debug information,
  # which added about half to its compile time.
  target_compile_options(${library} PRIVATE -O2 -Wall -Wextra)
  target_link_libraries(${library} PUBLIC quillon_core)
  if(CMAKE_BUILD_TYPE STREQUAL "Sanitize")
    target_compile_options(${library} PRIVATE -fno-sanitize=all -g0)
  endif()
  set_property(TARGET ${library} PROPERTY JOB_POOL_COMPILE translated_units)
endfunction()
