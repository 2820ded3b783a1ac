#include "host/checked_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <string>
#include <utility>

#include "host/quit_signal.h"

bool refuse_non_regular(const char* path) {
    struct stat info;
    if (stat(path, &info) != 0 || S_ISREG(info.st_mode)) return false;
    fprintf(stderr, "error: %s is not a regular file\n", path);
    return true;
}

namespace {

// The text of a link; empty when it cannot be read.
std::string link_text(const char* path) {
    std::string text(256, '\0');
    for (;;) {
        const ssize_t n = readlink(path, text.data(), text.size());
        if (n < 0) return {};
        if (size_t(n) < text.size()) {
            text.resize(size_t(n));
            return text;
        }
        text.resize(2 * text.size());
    }
}

// Where a path that names nothing yet makes its file: a link to nowhere
// makes its target, followed through as many links as the system follows.
// Empty when a link cannot be read or there are more.
std::string made_at(const char* path) {
    constexpr int max_links = 40;
    std::string target = path;
    struct stat info;
    for (int links = 0; links <= max_links; ++links) {
        if (lstat(target.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return target;
        const std::string text = link_text(target.c_str());
        if (text.empty() || links == max_links) return {};
        const size_t slash = target.rfind('/');
        target = text[0] == '/' || slash == std::string::npos ? text
                                                              : target.substr(0, slash + 1) + text;
    }
    return {};
}

// The file that writing path reaches, links followed.
std::string written_file(const char* path) {
    if (char* resolved = realpath(path, nullptr)) {
        std::string target = resolved;
        free(resolved);
        return target;
    }
    return made_at(path);
}

}  // namespace

file_identity identify_file(const char* path) {
    file_identity identity;
    if (!path || !*path) return identity;
    struct stat info;
    if (stat(path, &info) == 0) {
        if (S_ISREG(info.st_mode)) {
            identity.kind = file_identity::existing;
            identity.device = info.st_dev;
            identity.inode = info.st_ino;
        }
        return identity;
    }
    if (errno != ENOENT) return identity;
    const std::string target = made_at(path);
    if (target.empty()) return identity;
    const size_t slash = target.rfind('/');
    const std::string directory = slash == std::string::npos ? "."
                                  : slash == 0               ? "/"
                                                             : target.substr(0, slash);
    std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    if (name.empty() || stat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return identity;
    identity.kind = file_identity::to_be_made;
    identity.device = info.st_dev;
    identity.inode = info.st_ino;
    identity.name = std::move(name);
    return identity;
}

bool same_file(const file_identity& a, const file_identity& b) {
    return a.kind != file_identity::none && a.kind == b.kind && a.device == b.device &&
           a.inode == b.inode && a.name == b.name;
}

FILE* open_regular(const char* path, bool* refused) {
    *refused = false;
    // Non-blocking, so a FIFO without a writer does not hold the open.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat info;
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
    // A FIFO without a reader refuses a non-blocking open (ENXIO); the open
    // is tried again until a reader comes or a quit signal arrives, which a
    // blocking open could miss if it came just before the call.
    constexpr int reader_poll_ms = 20;
    int fd;
    while ((fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666)) < 0 &&
           errno == ENXIO) {
        if (quit_requested()) {
            errno = EINTR;
            return -1;
        }
        poll(nullptr, 0, reader_poll_ms);
    }
    struct stat info;
    if (fd >= 0 && fstat(fd, &info) == 0 && S_ISREG(info.st_mode))
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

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
    const bool named_here = lstat(path, &named) == 0 && S_ISREG(named.st_mode) &&
                            named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
    if (named_here && unlink(path) == 0) return;
    // Reached through a link: the file is emptied instead; when that fails
    // too, it stays as it is.
    if (ftruncate(fd, 0) != 0) return;
}

bool replace_file(const char* path, const void* data, size_t n) {
    // A link is replaced at its target, so the link itself stays.
    const std::string target = written_file(path);
    if (target.empty()) return false;
    struct stat old;
    const bool exists = stat(target.c_str(), &old) == 0;
    if (exists && !S_ISREG(old.st_mode)) return false;
    // A file its user may not write is not replaced either.
    if (exists) {
        const int probe = open(target.c_str(), O_WRONLY | O_CLOEXEC);
        if (probe < 0) return false;
        close(probe);
    }
    mode_t mode = old.st_mode & 07777;
    if (!exists) {
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }

    std::string temporary = target + ".XXXXXX";
    int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = fchmod(fd, mode) == 0 && write_all(fd, data, n) && fsync(fd) == 0;
    ok = close_output(fd) && ok;
    ok = ok && rename(temporary.c_str(), target.c_str()) == 0;
    if (!ok) unlink(temporary.c_str());
    return ok;
}

int lock_directory_of(const char* path) {
    std::string target = written_file(path);
    if (target.empty()) target = path;
    const size_t slash = target.rfind('/');
    const std::string directory = slash == std::string::npos ? "."
                                  : slash == 0               ? "/"
                                                             : target.substr(0, slash);
    const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    if (flock(fd, LOCK_EX) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

void open_standard_descriptors() {
    for (int fd = 0; fd <= 2; ++fd)
        if (fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
            int opened = open("/dev/null", O_RDWR);
            if (opened >= 0 && opened != fd) {
                dup2(opened, fd);
                close(opened);
            }
        }
}
