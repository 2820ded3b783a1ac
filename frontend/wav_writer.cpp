// WAV file of everything the sound side produces: 16-bit PCM stereo at
// 55555 Hz, a provisional header first, the final sizes written at close.
#include <cstdio>
#include <cstring>

#include "frontend/frontend.h"
#include "frontend/frontend_parts.h"

namespace {

constexpr uint32_t wav_channels = 2;
constexpr uint32_t wav_bits = 16;
constexpr uint32_t wav_frame_bytes = wav_channels * wav_bits / 8;

struct wav_record {
    FILE* file = nullptr;
    uint64_t data_bytes = 0;  // sample bytes appended; the header holds at most wav_max_data_bytes
    char path[4096] = {};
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

}  // namespace

void wav_header(uint8_t out[wav_header_bytes], uint64_t data_bytes) {
    const uint32_t data = uint32_t(data_bytes < wav_max_data_bytes ? data_bytes : wav_max_data_bytes);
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
    FILE* f = path ? fopen(path, "wb") : nullptr;
    if (f == nullptr) {
        fprintf(stderr, "error: cannot write %s\n", path ? path : "(null)");
        return -1;
    }
    wav.file = f;
    wav.data_bytes = 0;
    snprintf(wav.path, sizeof wav.path, "%s", path);
    uint8_t header[wav_header_bytes];
    wav_header(header, 0);
    fwrite(header, 1, sizeof header, f);
    return 0;
}

int32_t wav_is_open() { return wav.file != nullptr; }

void wav_append(const stereo_frame* frames, uint64_t n) {
    if (wav.file == nullptr || frames == nullptr) return;
    // Little-endian samples, left then right, in chunks of a fixed buffer.
    uint8_t bytes[4096 * wav_frame_bytes];
    constexpr uint64_t chunk = sizeof bytes / wav_frame_bytes;
    for (uint64_t done = 0; done < n;) {
        uint64_t count = n - done < chunk ? n - done : chunk;
        for (uint64_t i = 0; i < count; i++) {
            put_le16(bytes + 4 * i, uint16_t(frames[done + i].left));
            put_le16(bytes + 4 * i + 2, uint16_t(frames[done + i].right));
        }
        fwrite(bytes, 1, count * wav_frame_bytes, wav.file);
        done += count;
    }
    wav.data_bytes += n * wav_frame_bytes;
}

void wav_finish() {
    if (wav.file == nullptr) return;
    uint8_t header[wav_header_bytes];
    wav_header(header, wav.data_bytes);
    fseek(wav.file, 0, SEEK_SET);
    fwrite(header, 1, sizeof header, wav.file);
    fclose(wav.file);
    wav.file = nullptr;
    if (wav.data_bytes > wav_max_data_bytes) {
        fprintf(stderr,
                "warning: %s holds %llu bytes of sound, more than a WAV header can count; "
                "its header names the first %llu\n",
                wav.path, static_cast<unsigned long long>(wav.data_bytes),
                static_cast<unsigned long long>(wav_max_data_bytes));
    }
    wav.data_bytes = 0;
}
