// The front end's face toward the driver: open, one call with each frame's
// picture and one with its samples, close.
#include "frontend/frontend.h"

#include <cstdio>

#include "frontend/frontend_parts.h"
#include "host/checked_file.h"
#include "host/quit_signal.h"

namespace {

struct frontend_record {
    int32_t headless = 0;
    int32_t muted = 0;
};
frontend_record front;

// A frame the encoder does not take is dropped once the user asks to quit.
bool quit_asked() { return quit_requested() || (!front.headless && sdl_quit_pending()); }

}  // namespace

void frontend_preinit() {
    open_standard_descriptors();
    quit_signal_install();
}

int32_t frontend_open(const char* title, int32_t scale, int32_t fullscreen, int32_t headless,
                      const char* record_path) {
    front.headless = headless ? 1 : 0;
    if (record_path != nullptr && encoder_start(record_path) != 0) {
        fprintf(stderr, "error: cannot start ffmpeg for --record\n");
        return -1;
    }
    if (front.headless) return 0;
    return sdl_open(title, scale, fullscreen);
}

void frontend_mute() { front.muted = 1; }

int32_t frontend_frame(const uint32_t* picture, input_state* inputs) {
    if (picture) encoder_write(picture, quit_asked);
    if (front.headless) return 1;
    return sdl_frame(picture, inputs);
}

void frontend_audio(const stereo_frame* frames, uint64_t n) {
    wav_append(frames, n);
    if (!front.headless && !front.muted) sdl_queue_audio(frames, n);
}

int32_t frontend_close() {
    const bool encoded = encoder_stop() == 0;
    const bool wav_written = wav_finish() == 0;
    if (!front.headless) sdl_close();
    return encoded && wav_written ? 0 : -1;
}
