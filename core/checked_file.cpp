/*
 * Handles short writes, interrupted calls and paths that name a pipe or device for the program's
 * file access. An output goes from create_output through write_output to close_output, with
 * discard_output needing the descriptor still open. Non-regular outputs are made non-blocking so
 * that write_all can ask a wait function whether to keep trying.
 */
#include "core/checked_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <string>

#include "core/quit_signal.h"

bool refuse_non_regular(const char* path) {
    struct stat info;
    if (stat(path, &info) != 0 || S_ISREG(info.st_mode)) return false;
    fprintf(stderr, "error: %s is not a regular file\n", path);
    return true;
}

FILE* open_regular(const char* path, bool* refused) {
    *refused = false;
    // Non-blocking, so a FIFO without a writer does not hold the open.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat info;
    // Testing the open descriptor ensures that the file checked is the file read.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        fprintf(stderr, "error: %s is not a regular file\n", path);
        *refused = true;
        return nullptr;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    FILE* file = fdopen(fd, "r");
    if (!file) close(fd);
    return file;
}

int create_output(const char* path) {
    // Opening a FIFO waits for its reader; a quit signal ends the wait.
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    struct stat info;
    // A full pipe now yields EAGAIN, which leads write_all to its wait function.
    if (fd >= 0 && fstat(fd, &info) == 0 && !S_ISREG(info.st_mode))
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    return fd;
}

// write may take only part: of 10 bytes with 4 taken, the next call gets the last 6. Without a
// wait function EAGAIN is a failure.
bool write_all(int fd, const void* data, size_t n, bool (*wait)(int fd)) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (n > 0) {
        ssize_t done = write(fd, bytes, n);
        if (done < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN && wait && wait(fd)) continue;
            return false;
        }
        bytes += done;
        n -= size_t(done);
    }
    return true;
}

namespace {

constexpr int room_poll_ms = 50;
constexpr int64_t quit_grace_ms = 1000;

int64_t now_ms() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// When a waiting write first saw the quit request; -1 before.
int64_t quit_seen_ms = -1;

// True only means try again, even after poll timed out. The waiting writes share one grace period:
// a quit first seen at 5000 ms ends waits from 6000 ms on.
bool wait_for_room_until_quit(int fd) {
    if (quit_requested()) {
        if (quit_seen_ms < 0) quit_seen_ms = now_ms();
        if (now_ms() - quit_seen_ms >= quit_grace_ms) return false;
    }
    pollfd p = {fd, POLLOUT, 0};
    poll(&p, 1, room_poll_ms);
    return true;
}

}  // namespace

bool write_output(int fd, const void* data, size_t n) {
    return write_all(fd, data, n, wait_for_room_until_quit);
}

bool write_all_at(int fd, uint64_t offset, const void* data, size_t n) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (n > 0) {
        // pwrite leaves the descriptor's own position alone, so offset must advance with the data.
        ssize_t done = pwrite(fd, bytes, n, off_t(offset));
        if (done < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes += done;
        offset += uint64_t(done);
        n -= size_t(done);
    }
    return true;
}

bool close_output(int fd) { return close(fd) == 0; }

void discard_output(const char* path, int fd) {
    struct stat opened, named;
    if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) return;
    // Device and inode must both match, or the path now names another file, which must stay.
    const bool named_here = lstat(path, &named) == 0 && S_ISREG(named.st_mode) &&
                            named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
    if (named_here && unlink(path) == 0) return;
    // Reached through a link: the file is emptied instead; when that fails
    // too, it stays as it is.
    if (ftruncate(fd, 0) != 0) return;
}

bool replace_file(const char* path, const void* data, size_t n) {
    // A link is replaced at its target, so the link itself stays.
    std::string target = path;
    if (char* resolved = realpath(path, nullptr)) {
        target = resolved;
        free(resolved);
    }
    struct stat old;
    const bool exists = stat(target.c_str(), &old) == 0;
    if (exists && !S_ISREG(old.st_mode)) return false;
    mode_t mode = old.st_mode & 07777;
    if (!exists) {
        // umask can only be read by setting it, so it is restored at once; a mask of 022 gives
        // 0644.
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }

    std::string temporary = target + ".XXXXXX";
    int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return false;
    // mkostemp creates the file with mode 0600, hence fchmod; fsync puts the data on disk before
    // the rename exposes it.
    bool ok = fchmod(fd, mode) == 0 && write_all(fd, data, n) && fsync(fd) == 0;
    // Closing comes first in the expression so that it happens after a failure too.
    ok = close_output(fd) && ok;
    ok = ok && rename(temporary.c_str(), target.c_str()) == 0;
    if (!ok) unlink(temporary.c_str());
    return ok;
}

void open_standard_descriptors() {
    for (int fd = 0; fd <= 2; ++fd)
        if (fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
            // open returns the lowest free number; when that is not fd, dup2 moves it. A gap would
            // let a later file become descriptor 2 and receive error messages.
            int opened = open("/dev/null", O_RDWR);
            if (opened >= 0 && opened != fd) {
                dup2(opened, fd);
                close(opened);
            }
        }
}
