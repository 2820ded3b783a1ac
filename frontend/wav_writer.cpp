// WAV file of everything the sound side produces: 16-bit PCM stereo at
// 55555 Hz, its header's sizes kept true after every append.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "frontend/frontend.h"
#include "frontend/frontend_parts.h"
#include "host/checked_file.h"

namespace {

constexpr uint32_t wav_channels = 2;
constexpr uint32_t wav_bits = 16;
constexpr uint32_t wav_frame_bytes = wav_channels * wav_bits / 8;

struct wav_record {
    int fd = -1;
    uint64_t data_bytes = 0;  // sample bytes appended; the header holds at most wav_max_data_bytes
    bool failed = false;      // a write failed: nothing more is appended
    bool rewritable = false;  // a regular file: the header can be rewritten
    std::string path;
};
wav_record wav;

void put_le16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

void put_le32(uint8_t* p, uint32_t v) {
    put_le16(p, v);
    put_le16(p + 2, v >> 16);
}

// The header with the sizes of the samples written so far; rewritten after
// every append, so a run that is killed leaves a file that says what it holds.
// A pipe or device keeps the provisional header it was sent.
bool write_header() {
    if (!wav.rewritable) return true;
    uint8_t header[wav_header_bytes];
    wav_header(header, wav.data_bytes);
    return write_all_at(wav.fd, 0, header, sizeof header);
}

// Said once; the file is cut back to the samples its header counts.
void fail() {
    wav.failed = true;
    fprintf(stderr, "error: cannot write %s\n", wav.path.c_str());
    if (wav.rewritable && ftruncate(wav.fd, off_t(wav_header_bytes + wav.data_bytes)) == 0)
        write_header();
}

}  // namespace

void wav_header(uint8_t out[wav_header_bytes], uint64_t data_bytes) {
    const uint32_t data =
        uint32_t(data_bytes < wav_max_data_bytes ? data_bytes : wav_max_data_bytes);
    memcpy(out, "RIFF", 4);
    put_le32(out + 4, data + 36);
    memcpy(out + 8, "WAVE", 4);
    memcpy(out + 12, "fmt ", 4);
    put_le32(out + 16, 16);
    put_le16(out + 20, 1);  // PCM
    put_le16(out + 22, wav_channels);
    put_le32(out + 24, audio_sample_rate);
    put_le32(out + 28, audio_sample_rate * wav_frame_bytes);
    put_le16(out + 32, wav_frame_bytes);
    put_le16(out + 34, wav_bits);
    memcpy(out + 36, "data", 4);
    put_le32(out + 40, data);
}

int32_t wav_open(const char* path) {
    int fd = path ? create_output(path) : -1;
    uint8_t header[wav_header_bytes];
    wav_header(header, 0);
    if (fd < 0 || !write_output(fd, header, sizeof header)) {
        if (fd >= 0) close_output(fd);
        fprintf(stderr, "error: cannot write %s\n", path ? path : "(null)");
        return -1;
    }
    struct stat info;
    wav.fd = fd;
    wav.data_bytes = 0;
    wav.failed = false;
    wav.rewritable = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    wav.path = path;
    return 0;
}

int32_t wav_is_open() { return wav.fd >= 0; }

void wav_append(const stereo_frame* frames, uint64_t n) {
    if (wav.fd < 0 || wav.failed || frames == nullptr || n == 0) return;
    // Little-endian samples, left then right, in chunks of a fixed buffer.
    uint8_t bytes[4096 * wav_frame_bytes];
    constexpr uint64_t chunk = sizeof bytes / wav_frame_bytes;
    for (uint64_t done = 0; done < n;) {
        uint64_t count = n - done < chunk ? n - done : chunk;
        for (uint64_t i = 0; i < count; i++) {
            put_le16(bytes + 4 * i, uint16_t(frames[done + i].left));
            put_le16(bytes + 4 * i + 2, uint16_t(frames[done + i].right));
        }
        if (!write_output(wav.fd, bytes, count * wav_frame_bytes)) return fail();
        done += count;
    }
    wav.data_bytes += n * wav_frame_bytes;
    if (!write_header()) fail();
}

int32_t wav_finish() {
    if (wav.fd < 0) return 0;
    const bool written = !wav.failed && write_header();
    const bool ok = close_output(wav.fd) && written;
    if (!ok && !wav.failed) fprintf(stderr, "error: cannot write %s\n", wav.path.c_str());
    wav.fd = -1;
    if (wav.data_bytes > wav_max_data_bytes) {
        fprintf(stderr,
                "warning: %s holds %llu bytes of sound, more than a WAV header can count; "
                "its header names the first %llu\n",
                wav.path.c_str(), static_cast<unsigned long long>(wav.data_bytes),
                static_cast<unsigned long long>(wav_max_data_bytes));
    }
    wav.data_bytes = 0;
    return ok ? 0 : -1;
}
