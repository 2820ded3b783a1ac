# cmake -DROM_DIR=<dir> [-DBIOS_DIR=<dir>] [-DBIOS=<file name>] -DSTAMP=<file>
#       [-DMISSES=<files>] [-DDESCRIPTOR=<game_descriptor.cpp>] -P rom_set_stamp.cmake
#
# Writes the name and MD5 of every file of the ROM set, and of every miss
# file in MISSES, to STAMP, touching STAMP only when that list changes: a
# file replaced by one with other contents changes it whatever its times, a
# file merely touched or rewritten with the same contents does not.
# The set is the files that the game descriptor names, each looked up in
# ROM_DIR by its name, and the four system files, looked up in BIOS_DIR
# (default: ROM_DIR), the system ROM under the name BIOS (default:
# sp-s2.sp1); nothing else in the directories is looked at. Only regular
# files are read, so a FIFO never blocks the build; a file that is missing,
# not regular or unreadable is listed as such (the translator then says what
# is wrong with it).
# STAMP.files keeps each file's MD5 with what stat says about it (type, size,
# modification and change times in nanoseconds, device and inode), so that
# a file is read again only when one of these changed.
cmake_minimum_required(VERSION 3.25)
if(NOT DEFINED DESCRIPTOR)
  set(DESCRIPTOR "${CMAKE_CURRENT_LIST_DIR}/../driver/game_descriptor.cpp")
endif()
if("${BIOS_DIR}" STREQUAL "")
  set(BIOS_DIR "${ROM_DIR}")
endif()
if("${BIOS}" STREQUAL "")
  set(BIOS sp-s2.sp1)
endif()

# The descriptor's texts after the set name and the title are file names.
file(READ "${DESCRIPTOR}" source)
string(REGEX REPLACE "//[^\n]*" "" source "${source}")
string(REGEX REPLACE "(^|\n)#[^\n]*" "\\1" source "${source}")
string(REGEX MATCHALL "\"[^\"]*\"" texts "${source}")
list(SUBLIST texts 2 -1 names)
list(TRANSFORM names REPLACE "\"" "")
list(REMOVE_DUPLICATES names)
list(SORT names)

set(known_keys)
set(known_hashes)
if(EXISTS "${STAMP}.files")
  file(STRINGS "${STAMP}.files" known)
  foreach(line IN LISTS known)
    string(REGEX MATCH "^([0-9a-f]+) (.*)$" _ "${line}")
    list(APPEND known_hashes ${CMAKE_MATCH_1})
    list(APPEND known_keys "${CMAKE_MATCH_2}")
  endforeach()
endif()

set(lines "")
set(cache "")
# Adds the line of the file at path, known by label, to lines and cache.
function(stamp_file label path)
  # -L: a symbolic link stands for its target; a dangling one is missing.
  execute_process(COMMAND stat -L -c "%F %s %.9Y %.9Z %d %i" -- "${path}"
                  OUTPUT_VARIABLE status OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE failed ERROR_QUIET)
  if(failed)
    set(lines "${lines}missing ${label}\n" PARENT_SCOPE)
    return()
  endif()
  if(NOT status MATCHES "^regular ")
    set(lines "${lines}not-regular ${label}\n" PARENT_SCOPE)
    return()
  endif()
  string(REPLACE " " "_" status "${status}")
  # The keys are a list: a ";" of a name is kept out of it.
  string(REPLACE ";" "%3B" key "${status} ${label}")
  list(FIND known_keys "${key}" index)
  if(index GREATER_EQUAL 0)
    list(GET known_hashes ${index} hash)
  else()
    execute_process(COMMAND md5sum -- "${path}" OUTPUT_VARIABLE hash
                    RESULT_VARIABLE failed ERROR_QUIET)
    # md5sum marks a line whose path needs escapes with a backslash.
    string(REGEX MATCH "^[\\]?([0-9a-f]+) " _ "${hash}")
    set(hash "${CMAKE_MATCH_1}")
    if(failed OR hash STREQUAL "")
      set(lines "${lines}unreadable ${label}\n" PARENT_SCOPE)
      return()
    endif()
  endif()
  set(lines "${lines}${hash} ${label}\n" PARENT_SCOPE)
  set(cache "${cache}${hash} ${key}\n" PARENT_SCOPE)
endfunction()

foreach(name IN LISTS names)
  stamp_file("${name}" "${ROM_DIR}/${name}")
endforeach()
# The system files, from their own directory.
stamp_file("system ROM ${BIOS}" "${BIOS_DIR}/${BIOS}")
foreach(name sfix.sfix sm1.sm1 000-lo.lo)
  stamp_file("system ${name}" "${BIOS_DIR}/${name}")
endforeach()
foreach(file IN LISTS MISSES)
  stamp_file("miss file ${file}" "${file}")
endforeach()

function(write_if_changed path text)
  set(old "")
  if(EXISTS "${path}")
    file(READ "${path}" old)
  endif()
  if(NOT old STREQUAL text)
    file(WRITE "${path}" "${text}")
  endif()
endfunction()
write_if_changed("${STAMP}.files" "${cache}")
write_if_changed("${STAMP}" "${lines}")
