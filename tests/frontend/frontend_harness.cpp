// Drives the front end the way the driver's frame loop does, with synthetic
// pictures and samples, so the real window, ffmpeg and the output files can be
// checked from outside.
//
//   frontend_harness [--frames N] [--headless] [--mute] [--scale S]
//                    [--fullscreen] [--title T] [--record PATH] [--wav PATH]
//                    [--log-inputs]
//   frontend_harness --png PATH WIDTH HEIGHT
//
// Frame i's picture: red (i * 40) & 255, green rising left to right, blue
// rising top to bottom. Frame i holds 939 sample frames when i is even, 938
// when odd; sample frame k (counted over the run) is left (k * 97) & 0xFFFF,
// right its bitwise complement, both as signed 16-bit values.
// --png writes the pattern pixel(x, y) = ((x * 7 + y * 13) * 2654435761) >> 8
// with alpha 0x5A, and the same words little-endian to PATH.words.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frontend/frontend.h"
#include "frontend/png_writer.h"

namespace {

uint32_t picture[screen_width * screen_height];

void draw_frame(int64_t i) {
    const uint32_t red = uint32_t(i * 40) & 0xFF;
    for (int y = 0; y < screen_height; y++)
        for (int x = 0; x < screen_width; x++) {
            const uint32_t green = uint32_t(x * 255 / (screen_width - 1));
            const uint32_t blue = uint32_t(y * 255 / (screen_height - 1));
            picture[y * screen_width + x] = 0xFF000000u | red << 16 | green << 8 | blue;
        }
}

uint64_t fill_samples(stereo_frame* block, int64_t frame, uint64_t* next_sample) {
    const uint64_t n = (frame % 2 == 0) ? 939 : 938;
    for (uint64_t j = 0; j < n; j++) {
        const uint16_t left = uint16_t((*next_sample + j) * 97);
        block[j].left = int16_t(left);
        block[j].right = int16_t(uint16_t(~left));
    }
    *next_sample += n;
    return n;
}

int write_png_pattern(const char* path, int32_t width, int32_t height) {
    std::vector<uint32_t> pixels(size_t(width) * size_t(height));
    for (int32_t y = 0; y < height; y++)
        for (int32_t x = 0; x < width; x++) {
            const uint32_t mix = uint32_t((uint64_t(x * 7 + y * 13) * 2654435761u) >> 8);
            pixels[size_t(y) * size_t(width) + size_t(x)] = 0x5A000000u | (mix & 0xFFFFFF);
        }
    if (png_write(path, pixels.data(), width, height) != 0) {
        fprintf(stderr, "error: cannot write %s\n", path);
        return 1;
    }
    std::string words_path = std::string(path) + ".words";
    FILE* f = fopen(words_path.c_str(), "wb");
    if (f == nullptr) return 1;
    for (uint32_t p : pixels) {
        const uint8_t le[4] = {uint8_t(p), uint8_t(p >> 8), uint8_t(p >> 16), uint8_t(p >> 24)};
        fwrite(le, 1, 4, f);
    }
    fclose(f);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    int64_t frames = -1;
    int32_t headless = 0, mute = 0, scale = 3, fullscreen = 0, log_inputs = 0;
    const char* title = "quillon frontend harness";
    const char* record = nullptr;
    const char* wav = nullptr;
    for (int a = 1; a < argc; a++) {
        const char* arg = argv[a];
        const bool has_value = a + 1 < argc;
        if (!strcmp(arg, "--png") && a + 3 < argc) {
            return write_png_pattern(argv[a + 1], int32_t(strtol(argv[a + 2], nullptr, 10)),
                                     int32_t(strtol(argv[a + 3], nullptr, 10)));
        } else if (!strcmp(arg, "--frames") && has_value) {
            frames = strtol(argv[++a], nullptr, 10);
        } else if (!strcmp(arg, "--scale") && has_value) {
            scale = int32_t(strtol(argv[++a], nullptr, 10));
        } else if (!strcmp(arg, "--title") && has_value) {
            title = argv[++a];
        } else if (!strcmp(arg, "--record") && has_value) {
            record = argv[++a];
        } else if (!strcmp(arg, "--wav") && has_value) {
            wav = argv[++a];
        } else if (!strcmp(arg, "--headless")) {
            headless = 1;
        } else if (!strcmp(arg, "--mute")) {
            mute = 1;
        } else if (!strcmp(arg, "--fullscreen")) {
            fullscreen = 1;
        } else if (!strcmp(arg, "--log-inputs")) {
            log_inputs = 1;
        } else {
            fprintf(stderr, "frontend_harness: unknown argument %s\n", arg);
            return 2;
        }
    }

    frontend_preinit();
    if (frontend_open(title, scale, fullscreen, headless, record) != 0) return 1;
    if (mute) frontend_mute();
    if (wav && wav_open(wav) != 0) return 1;
    fprintf(stderr, "[harness] running\n");

    static stereo_frame block[audio_block_frames];
    uint64_t next_sample = 0;
    int64_t run = 0;
    for (int64_t i = 0; frames != 0; i++) {
        input_state inputs = {};
        if ((frontend_frame(i == 0 ? nullptr : picture, &inputs) & 0xFF) == 0) break;
        if (log_inputs) {
            const uint8_t* b = reinterpret_cast<const uint8_t*>(&inputs);
            bool any = false;
            for (size_t k = 0; k < sizeof inputs; k++) any = any || b[k] != 0;
            if (any) {
                fprintf(stderr, "[harness] inputs %lld:", static_cast<long long>(i));
                for (size_t k = 0; k < sizeof inputs; k++) fprintf(stderr, " %02x", b[k]);
                fprintf(stderr, "\n");
            }
        }
        draw_frame(i);
        frontend_audio(block, fill_samples(block, i, &next_sample));
        run = i + 1;
        if (i + 1 == frames) break;
    }
    input_state last = {};
    frontend_frame(picture, &last);
    fprintf(stderr, "[harness] %lld frames\n", static_cast<long long>(run));
    return frontend_close() == 0 ? 0 : 1;
}
