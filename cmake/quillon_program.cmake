# quillon_program(<name> <recompiled library>)
#
# The program linked with a given library of recompiled routines. The modules
# call each other in a cycle, so their static libraries are linked as a group.
function(quillon_program name recompiled)
  set(modules quillon_driver quillon_core quillon_video_io quillon_sound
      quillon_frontend ${recompiled} m68k_interp z80_core ym2610)
  list(JOIN modules "," group)
  add_executable(${name} ${CMAKE_SOURCE_DIR}/driver/main.cpp)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  target_link_libraries(${name} PRIVATE quillon_warnings "$<LINK_GROUP:RESCAN,${group}>")
endfunction()
