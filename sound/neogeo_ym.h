// The YM2610 as the sound board uses it: the chip behind its host interface,
// its ADPCM sample regions and the stereo mix.
#pragma once

#include <cstdint>

#include "core/machine.h"

void ym_setup(const uint8_t* const* regions, const uint64_t* sizes, int32_t count);
void ym_reset();
void ym_write(int32_t port, uint8_t value);
uint8_t ym_read(int32_t port);
void ym_render(stereo_frame* out, uint64_t n);
