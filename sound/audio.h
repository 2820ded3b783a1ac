// The sound board: the Z80 with its memory map, ports and latches, lazy
// catch-up to 68000 time, the YM2610 timers and the sample ring.
#pragma once

#include <cstdint>

#include "core/machine.h"

int32_t audio_init(const uint8_t* m1_image, uint64_t m1_size, const uint8_t* system_sound_rom,
                   const uint8_t* const* adpcm_images, const uint64_t* adpcm_sizes,
                   int32_t adpcm_count);
void audio_reset();
void audio_select_rom(int32_t system);
void audio_sync();
uint64_t audio_fetch_samples(stereo_frame* out, uint64_t max);
void audio_shutdown();

// 68000 side of the sound latches.
void audio_write_command(uint8_t value);
uint8_t audio_read_reply();

// Time on the sound side: run the Z80 up to the 68000's cycle counter / 3,
// bring timers A and B up to the Z80's clock, render samples up to it.
void z80_catch_up();
void ym_timers_advance();
void produce_samples();
