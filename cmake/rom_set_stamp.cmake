# cmake -DROM_DIR=<dir> -DSTAMP=<file> -P rom_set_stamp.cmake
#
# Writes the name and MD5 of every file in ROM_DIR to STAMP, touching STAMP
# only when that list changes: a file replaced by one with other contents
# changes it whatever its modification time, a file merely touched does not.
# STAMP.files keeps each file's size, time and MD5, so that only files whose
# size or time changed are read again.
cmake_minimum_required(VERSION 3.25)
set(known_keys)
set(known_hashes)
if(EXISTS ${STAMP}.files)
  file(STRINGS ${STAMP}.files known)
  foreach(line ${known})
    string(REGEX MATCH "^([0-9a-f]+) (.*)$" _ "${line}")
    list(APPEND known_hashes ${CMAKE_MATCH_1})
    list(APPEND known_keys "${CMAKE_MATCH_2}")
  endforeach()
endif()

file(GLOB files LIST_DIRECTORIES false ${ROM_DIR}/*)
list(SORT files)
set(lines "")
set(cache "")
foreach(file ${files})
  get_filename_component(name ${file} NAME)
  file(SIZE ${file} size)
  file(TIMESTAMP ${file} time "%s" UTC)
  set(key "${size} ${time} ${name}")
  list(FIND known_keys "${key}" index)
  if(index GREATER_EQUAL 0)
    list(GET known_hashes ${index} hash)
  else()
    file(MD5 ${file} hash)
  endif()
  string(APPEND lines "${hash} ${name}\n")
  string(APPEND cache "${hash} ${key}\n")
endforeach()

function(write_if_changed path text)
  set(old "")
  if(EXISTS ${path})
    file(READ ${path} old)
  endif()
  if(NOT old STREQUAL text)
    file(WRITE ${path} "${text}")
  endif()
endfunction()
write_if_changed(${STAMP}.files "${cache}")
write_if_changed(${STAMP} "${lines}")
