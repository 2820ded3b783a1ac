// The pieces behind frontend.h, shared between the front end's source files
// and its tests: the SDL layer, the WAV file and the encoder pipe.
#pragma once

#include <SDL.h>

#include <cstdint>

#include "core/machine.h"

// ---- SDL layer (sdl_layer.cpp).
int32_t sdl_open(const char* title, int32_t scale, int32_t fullscreen);
int32_t sdl_frame(const uint32_t* picture, input_state* inputs);
// 1 when a quit request or Escape waits in the event queue (left there for
// sdl_frame), 0 otherwise.
int32_t sdl_quit_pending();
void sdl_queue_audio(const stereo_frame* frames, uint64_t n);
void sdl_close();
void read_gamepad(SDL_GameController* pad, uint8_t* joystick, uint8_t* start, uint8_t* coin,
                  uint8_t* select);

// What the SDL layer holds, for tests that look inside.
struct sdl_layer_view {
    SDL_Window* window;
    SDL_AudioDeviceID audio_device;
    SDL_AudioSpec audio_obtained;
    int32_t fullscreen;
    int32_t playback_started;
    SDL_GameController* pads[2];
};
sdl_layer_view sdl_layer_state();

// ---- WAV file (wav_writer.cpp); wav_open is in frontend.h.
int32_t wav_is_open();
void wav_append(const stereo_frame* frames, uint64_t n);
// 0, or -1 when the file could not be written whole (said on stderr).
int32_t wav_finish();

// ---- encoder pipe (encoder_pipe.cpp).
// Starts ffmpeg reading raw frames from a pipe, writing record_path; 0, or
// -1 when it cannot be started.
int32_t encoder_start(const char* record_path);
int32_t encoder_is_open();
// One 320x224 picture as BGRA bytes. While the encoder takes no input,
// give_up is asked now and then; when it says so and the frame has waited a
// second, the frame is dropped and the encoder gets nothing more.
void encoder_write(const uint32_t* picture, bool (*give_up)());
// Ends the encoder's input and waits for it to exit; an encoder that stopped
// taking frames is killed when it does not exit soon, and so is one still
// running when a quit signal arrives. 0, or -1 after saying on stderr how
// the encoder failed.
int32_t encoder_stop();
