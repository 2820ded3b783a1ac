# cmake -DROM_DIR=<dir> -DSTAMP=<file> -P rom_set_stamp.cmake
#
# Writes the name and MD5 of every file in ROM_DIR to STAMP, touching STAMP
# only when that list changes: a file replaced by one with other contents
# changes it whatever its modification time, a file merely touched does not.
cmake_minimum_required(VERSION 3.25)
file(GLOB files LIST_DIRECTORIES false ${ROM_DIR}/*)
list(SORT files)
set(lines "")
foreach(file ${files})
  file(MD5 ${file} hash)
  get_filename_component(name ${file} NAME)
  string(APPEND lines "${hash} ${name}\n")
endforeach()
set(old "")
if(EXISTS ${STAMP})
  file(READ ${STAMP} old)
endif()
if(NOT old STREQUAL lines)
  file(WRITE ${STAMP} "${lines}")
endif()
