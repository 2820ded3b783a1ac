# quillon_program(<name> <recompiled library>)
#
# The program linked with a given library of recompiled routines.
function(quillon_program name recompiled)
  add_executable(${name} ${CMAKE_SOURCE_DIR}/driver/main.cpp)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  target_link_libraries(${name} PRIVATE quillon_driver ${recompiled} quillon_warnings)
endfunction()
