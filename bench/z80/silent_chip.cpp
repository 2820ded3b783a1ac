// A YM2610 layer that does nothing and renders silence, so that the
// benchmark measures the sound side alone.
#include <cstring>

#include "core/machine.h"
#include "sound/neogeo_ym.h"

void ym_setup(const uint8_t* const*, const uint64_t*, int32_t) {}
void ym_reset() {}
void ym_write(int32_t, uint8_t) {}
uint8_t ym_read(int32_t) { return 0; }
void ym_render(stereo_frame* out, uint64_t n) { std::memset(out, 0, n * sizeof *out); }
