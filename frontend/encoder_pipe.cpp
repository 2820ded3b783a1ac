// The pipe to the external video encoder: ffmpeg started without a shell,
// raw BGRA frames on its standard input.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>

#include "frontend/frontend_parts.h"

extern char** environ;

namespace {

constexpr int frame_pixels = screen_width * screen_height;
constexpr size_t frame_bytes = size_t(frame_pixels) * 4;  // 286720

struct encoder_record {
    int fd = -1;       // write end of the pipe to the encoder's standard input
    pid_t pid = -1;
    bool gone = false;  // a write failed: the encoder stopped reading
};
encoder_record encoder;

// Writes every byte unless the pipe fails; false on failure.
bool write_all(int fd, const uint8_t* data, size_t n) {
    while (n > 0) {
        ssize_t done = write(fd, data, n);
        if (done < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += done;
        n -= size_t(done);
    }
    return true;
}

}  // namespace

int32_t encoder_start(const char* record_path) {
    if (record_path == nullptr) return -1;
    char size_arg[32];
    char scale_arg[64];
    snprintf(size_arg, sizeof size_arg, "%dx%d", screen_width, screen_height);
    snprintf(scale_arg, sizeof scale_arg, "scale=%d:%d:flags=neighbor", 2 * screen_width,
             2 * screen_height);
    const char* args[] = {
        "ffmpeg",  "-loglevel", "error",   "-y",      "-f",      "rawvideo", "-pix_fmt",
        "bgra",    "-s",        size_arg,  "-r",      "59.185606", "-i",     "-",
        "-vf",     scale_arg,   "-c:v",    "libx264", "-pix_fmt", "yuv420p", "-crf",
        "18",      record_path, nullptr,
    };

    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;

    // The child gets the read end as its standard input and the default
    // SIGPIPE action back; everything else it inherits as a user's shell
    // would give it (standard output and error are ours).
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    int rc = posix_spawnp(&pid, "ffmpeg", &actions, &attributes, const_cast<char**>(args), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(fds[0]);
    if (rc != 0) {
        close(fds[1]);
        return -1;
    }

    // An encoder that exits early must not take the program with it: its
    // gone pipe then fails writes with EPIPE instead of raising SIGPIPE.
    signal(SIGPIPE, SIG_IGN);
    // Room for whole frames in the pipe, so a frame's write seldom waits for
    // the encoder to take the previous one; the default size is kept when
    // the system refuses.
    fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
    encoder.fd = fds[1];
    encoder.pid = pid;
    encoder.gone = false;
    return 0;
}

int32_t encoder_is_open() { return encoder.fd >= 0; }

void encoder_write(const uint32_t* picture) {
    if (encoder.fd < 0 || encoder.gone || picture == nullptr) return;
    bool ok;
    if constexpr (std::endian::native == std::endian::little) {
        // 0xFFRRGGBB words are stored as blue, green, red, alpha already.
        ok = write_all(encoder.fd, reinterpret_cast<const uint8_t*>(picture), frame_bytes);
    } else {
        static uint8_t bgra[frame_bytes];
        for (int i = 0; i < frame_pixels; i++) {
            uint32_t p = picture[i];
            bgra[4 * i + 0] = uint8_t(p);
            bgra[4 * i + 1] = uint8_t(p >> 8);
            bgra[4 * i + 2] = uint8_t(p >> 16);
            bgra[4 * i + 3] = uint8_t(p >> 24);
        }
        ok = write_all(encoder.fd, bgra, frame_bytes);
    }
    if (!ok) encoder.gone = true;
}

void encoder_stop() {
    if (encoder.fd < 0) return;
    close(encoder.fd);
    encoder.fd = -1;
    int status = 0;
    while (waitpid(encoder.pid, &status, 0) < 0 && errno == EINTR) {
    }
    encoder.pid = -1;
    encoder.gone = false;
}
