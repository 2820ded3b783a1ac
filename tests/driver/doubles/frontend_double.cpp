// The host front end as the driver sees it. Screenshots are written as empty
// files, so that a path that cannot be created fails as it would for real.
#include <cstdio>

#include "frontend/frontend.h"
#include "frontend/png_writer.h"
#include "tests/driver/doubles/machine_doubles.h"

void frontend_preinit() { doubles::record("frontend_preinit"); }

int32_t frontend_open(const char*, int32_t scale, int32_t fullscreen, int32_t headless,
                      const char* record_path) {
    // Packs the arguments into one number for the log. Scale 3, headless and recording give 24 + 2
    // + 1 = 27; the flags must be 0 or 1 or they would spill into each other.
    doubles::record("frontend_open",
                    scale * 8 + fullscreen * 4 + headless * 2 + (record_path != nullptr));
    return doubles::frontend_open_result;
}

void frontend_mute() { doubles::record("frontend_mute"); }

int32_t frontend_frame(const uint32_t* picture, input_state* inputs) {
    *inputs = doubles::window_inputs;
    // Taken before this picture is added, so the first call uses frame_results[0]. Calls beyond
    // the scripted list return 1.
    size_t index = doubles::pictures_seen.size();
    doubles::record("frontend_frame", picture != nullptr);
    // A missing picture is stored as -1, which no 32-bit pixel can equal once widened to 64 bits.
    doubles::pictures_seen.push_back(picture ? static_cast<int64_t>(picture[0]) : -1);
    return index < doubles::frame_results.size() ? doubles::frame_results[index] : 1;
}

void frontend_audio(const stereo_frame* frames, uint64_t n) {
    doubles::record("frontend_audio", static_cast<int64_t>(n));
    (void)frames;
}

int32_t frontend_close() {
    doubles::record("frontend_close");
    return doubles::frontend_close_result;
}

int32_t wav_open(const char*) {
    doubles::record("wav_open");
    return doubles::wav_open_result;
}

int32_t png_write(const char* path, const uint32_t* pixels, int32_t, int32_t) {
    doubles::record("png_write");
    // Noted before the file is opened, so a screenshot that fails to write still leaves its first
    // pixel.
    doubles::screenshot_pixels.push_back(pixels[0]);
    FILE* file = fopen(path, "wb");
    if (!file) return -1;
    fclose(file);
    return 0;
}
