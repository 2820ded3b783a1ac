// The host side: SDL window, input, pacing and audio queue, the WAV writer
// and the pipe to the ffmpeg encoder.
#pragma once

#include <cstdint>

#include "core/machine.h"

// ---- the driver's calls, in the order it makes them.
// The process's host set-up: standard descriptors and quit signals.
void frontend_preinit();
// 0, or -1 after printing why the run cannot go on.
int32_t frontend_open(const char* title, int32_t scale, int32_t fullscreen, int32_t headless,
                      const char* record_path);
void frontend_mute();
// 1 to go on, 0 when the user asked to quit. picture may be null.
int32_t frontend_frame(const uint32_t* picture, input_state* inputs);
void frontend_audio(const stereo_frame* frames, uint64_t n);
// Also safe after a failed frontend_open: it waits for an encoder that was
// started before the failure. 0, or -1 when the recording or the WAV file
// failed (said on stderr).
int32_t frontend_close();

// 0, or -1 after printing "error: cannot write <path>".
int32_t wav_open(const char* path);

// ---- calculations behind the SDL layer and the WAV file, free of SDL state.

// Where the 320x224 picture goes in an output of w by h pixels: the whole
// output in a window, a centred 4:3 letterbox in fullscreen.
struct present_rect {
    int32_t x, y, w, h;
};
present_rect picture_rect(int32_t out_w, int32_t out_h, int32_t fullscreen);

// Queue limits in bytes for a device of the given SDL audio format (its low
// byte is the sample bit size), channels and frequency: the queue is cleared
// when it holds more than clear_above and the device starts once it holds
// start_at.
struct audio_queue_limits {
    uint32_t clear_above;
    uint32_t start_at;
};
audio_queue_limits audio_limits(uint16_t format, int32_t channels, int32_t freq);

// One frame of pacing: the next deadline in performance-counter ticks and
// how long to sleep before it, from the current deadline, the counter now
// and the counter's frequency.
struct pace_step {
    uint64_t deadline;
    uint32_t sleep_ms;
};
pace_step pace_next(uint64_t deadline, uint64_t now, uint64_t freq);
constexpr double frames_per_second = 59.185606;

// Keyboard state by SDL scancode (nonzero = down), nkeys entries, into the
// record.
void keyboard_to_inputs(const uint8_t* keys, int32_t nkeys, input_state* inputs);

// One controller's buttons (0 or 1) and left stick, read once.
struct gamepad_reading {
    int16_t left_x, left_y;
    uint8_t dpad_up, dpad_down, dpad_left, dpad_right;
    uint8_t a, b, x, y;
    uint8_t start, back, left_shoulder;
};
// ORs a controller's state into a player's joystick byte and its start, coin
// and select bytes.
void gamepad_to_inputs(const gamepad_reading* pad, uint8_t* joystick, uint8_t* start, uint8_t* coin,
                       uint8_t* select);

// The 44-byte header of a WAV file holding data_bytes of samples (16-bit
// stereo, 55555 Hz). Sizes that a 32-bit field cannot hold stop at the
// largest whole number of sample frames that fits.
constexpr int wav_header_bytes = 44;
constexpr uint64_t wav_max_data_bytes = 0xFFFFFFFFull - 36 - 3;  // 4294967256
void wav_header(uint8_t out[wav_header_bytes], uint64_t data_bytes);
