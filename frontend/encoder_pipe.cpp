// The pipe to the external video encoder: ffmpeg started without a shell,
// raw BGRA frames on its standard input.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <iterator>
#include <string>

#include "frontend/frontend_parts.h"
#include "host/checked_file.h"
#include "host/quit_signal.h"

extern char** environ;

namespace {

constexpr int frame_pixels = screen_width * screen_height;
constexpr size_t frame_bytes = size_t(frame_pixels) * 4;  // 286720

struct encoder_record {
    int fd = -1;  // write end of the pipe to the encoder's standard input
    pid_t pid = -1;
    bool gone = false;     // it stopped taking frames: it gets nothing more
    bool stalled = false;  // ... and we gave up waiting for room
    std::string output;    // the output argument
    bool (*give_up)() = nullptr;
    int64_t write_started_ms = 0;
};
encoder_record encoder;

constexpr int poll_ms = 50;
constexpr int64_t quit_grace_ms = 1000;
constexpr int64_t stalled_grace_ms = 2000;

int64_t now_ms() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Waits a moment for room in the pipe; false when the caller gives up. A
// frame that has waited a second once the user asked to quit is dropped,
// so a busy encoder still gets the frames it is taking.
bool wait_for_room(int fd) {
    if (encoder.give_up && encoder.give_up() &&
        now_ms() - encoder.write_started_ms >= quit_grace_ms) {
        encoder.stalled = true;
        return false;
    }
    pollfd p = {fd, POLLOUT, 0};
    poll(&p, 1, poll_ms);
    return true;
}

void pause_ms(int ms) {
    timespec t = {0, long(ms) * 1000000};
    nanosleep(&t, nullptr);
}

}  // namespace

int32_t encoder_start(const char* record_path) {
    if (record_path == nullptr) return -1;
    char size_arg[32];
    char scale_arg[64];
    snprintf(size_arg, sizeof size_arg, "%dx%d", screen_width, screen_height);
    snprintf(scale_arg, sizeof scale_arg, "scale=%d:%d:flags=neighbor", 2 * screen_width,
             2 * screen_height);
    // -xerror: an error writing the file (a full disk noticed only at its
    // index) ends the encoder with a failure status instead of 0. The part
    // of a frame that a run killed outright leaves in the pipe is dropped
    // (discardcorrupt), so that it is no such error and the whole frames
    // before it still make a video.
    const char* args[] = {
        "ffmpeg",    "-loglevel", "error",    "-xerror", "-y",      "-fflags", "+discardcorrupt",
        "-f",        "rawvideo",  "-pix_fmt", "bgra",    "-s",      size_arg,  "-r",
        "59.185606", "-i",        "-",        "-vf",     scale_arg, "-c:v",    "libx264",
        "-pix_fmt",  "yuv420p",   "-crf",     "18",      nullptr,   nullptr,
    };
    // A path that begins with a dash would be read as an option.
    encoder.output = record_path[0] == '-' ? std::string("file:") + record_path : record_path;
    args[std::size(args) - 2] = encoder.output.c_str();

    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;

    // The child gets the read end as its standard input and the default
    // SIGPIPE action back, and a process group of its own, so a Ctrl-C at
    // the terminal reaches only us and the encoder then finishes its file
    // at the end of its input; everything else it inherits as a user's
    // shell would give it (standard output and error are ours).
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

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
    // Writes never block for good: a full pipe is waited on in steps.
    signal(SIGPIPE, SIG_IGN);
    fcntl(fds[1], F_SETFL, O_NONBLOCK);
    // Room for whole frames in the pipe, so a frame's write seldom waits for
    // the encoder to take the previous one; the default size is kept when
    // the system refuses.
    fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
    encoder.fd = fds[1];
    encoder.pid = pid;
    encoder.gone = false;
    encoder.stalled = false;
    return 0;
}

int32_t encoder_is_open() { return encoder.fd >= 0; }

void encoder_write(const uint32_t* picture, bool (*give_up)()) {
    if (encoder.fd < 0 || encoder.gone || picture == nullptr) return;
    encoder.give_up = give_up;
    encoder.write_started_ms = now_ms();
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(picture);
    if constexpr (std::endian::native != std::endian::little) {
        static uint8_t bgra[frame_bytes];
        for (int i = 0; i < frame_pixels; i++) {
            uint32_t p = picture[i];
            bgra[4 * i + 0] = uint8_t(p);
            bgra[4 * i + 1] = uint8_t(p >> 8);
            bgra[4 * i + 2] = uint8_t(p >> 16);
            bgra[4 * i + 3] = uint8_t(p >> 24);
        }
        bytes = bgra;
    }
    // On a little-endian host the 0xFFRRGGBB words are blue, green, red,
    // alpha already.
    if (!write_all(encoder.fd, bytes, frame_bytes, wait_for_room)) encoder.gone = true;
}

int32_t encoder_stop() {
    if (encoder.fd < 0) return 0;
    close(encoder.fd);
    encoder.fd = -1;
    // An encoder that stopped taking frames gets a moment to finish; a
    // quit signal during the wait ends any encoder at once.
    const uint32_t signals = quit_signal_count();
    const int64_t closed_ms = now_ms();
    bool killed = false;
    int status = 0;
    for (;;) {
        pid_t done = waitpid(encoder.pid, &status, WNOHANG);
        if (done == encoder.pid || (done < 0 && errno != EINTR)) break;
        if (!killed && ((encoder.stalled && now_ms() - closed_ms >= stalled_grace_ms) ||
                        quit_signal_count() != signals)) {
            kill(encoder.pid, SIGKILL);
            killed = true;
        }
        pause_ms(10);
    }
    // An encoder that stopped taking frames failed, whatever its status.
    const bool stopped = encoder.gone;
    encoder = encoder_record{};
    const bool exited_ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!stopped && exited_ok) return 0;
    fprintf(stderr, "error: ffmpeg %s", stopped ? "stopped taking frames and " : "");
    if (WIFSIGNALED(status)) fprintf(stderr, "was killed by signal %d\n", WTERMSIG(status));
    else fprintf(stderr, "exited with status %d\n", WEXITSTATUS(status));
    return -1;
}
