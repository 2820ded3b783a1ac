// Files read and written with every step checked: regular files only where a
// path names an input, whole writes that report a failure, and a file
// replaced through a temporary file so a failed write leaves the old one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include <sys/types.h>

// True when path names something other than a regular file; prints "error:
// PATH is not a regular file". A missing path is fine. Never opens it.
bool refuse_non_regular(const char* path);

// What a path names, so that two paths can be told to be one file: a
// regular file by its device and inode; a path where nothing is yet (links
// followed) by its directory's device and inode and its last name, for the
// file that creating it would make. Anything else (a directory, a device, a
// path in a missing directory) is `none`, and no file is the same as it.
struct file_identity {
    enum kind_t { none, existing, to_be_made } kind = none;
    dev_t device = 0;
    ino_t inode = 0;
    std::string name;  // to_be_made: the name in that directory
};
file_identity identify_file(const char* path);
bool same_file(const file_identity& a, const file_identity& b);

// Opens a regular file for reading without waiting on a FIFO or device.
// Null when it cannot be opened (errno says why), or after printing the
// refusal above when it is not a regular file (*refused is then true).
FILE* open_regular(const char* path, bool* refused);

// Creates or truncates path for writing; -1 when it cannot be opened. A
// pipe or device is then made non-blocking, so that write_output can give
// up on a reader that stopped.
int create_output(const char* path);

// Writes every byte, retrying short and interrupted writes; false when a
// write fails. When the descriptor is non-blocking and full, wait(fd) is
// called; it returns false to give up (the bytes before it stay written).
bool write_all(int fd, const void* data, size_t n, bool (*wait)(int fd) = nullptr);
// write_all for a descriptor from create_output: a pipe or device that
// takes nothing is waited for until a quit signal has come and a second has
// passed since; then false.
bool write_output(int fd, const void* data, size_t n);
// The same at a given offset, without moving the file position.
bool write_all_at(int fd, uint64_t offset, const void* data, size_t n);
// Closes the descriptor; false when the close reports an error.
bool close_output(int fd);
// For an output that could not be written whole, before it is closed: a
// regular file is removed when path names it, else emptied, so no broken
// file is left. A pipe or device is left alone.
void discard_output(const char* path, int fd);

// Writes data to a temporary file beside path and renames it over path; on
// any failure the old file stays as it was and the temporary one is gone.
// An existing file that cannot be opened for writing is left alone.
bool replace_file(const char* path, const void* data, size_t n);

// Waits for an exclusive lock on the directory that holds path (its target,
// for a link), so that processes reading and replacing a file there take
// turns; the lock lasts until the returned descriptor is closed. -1 when
// none could be had (a quit signal ends the wait).
int lock_directory_of(const char* path);

// Standard input, output and error that are closed are opened on /dev/null,
// so no file opened later takes their numbers (and the messages).
void open_standard_descriptors();
