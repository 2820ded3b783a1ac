// The host side: SDL window, input, pacing and audio queue, the WAV writer
// and the pipe to the ffmpeg encoder.
#pragma once

#include <cstdint>

#include "core/machine.h"

void frontend_preinit();
int32_t frontend_open(const char* title, int32_t scale, int32_t fullscreen,
                      int32_t headless, const char* record_path);
void frontend_mute();
int32_t frontend_frame(const uint32_t* picture, input_state* inputs);
void frontend_audio(const stereo_frame* frames, uint64_t n);
void frontend_close();

int32_t wav_open(const char* path);
