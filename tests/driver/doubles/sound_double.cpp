// The sound side as the driver sees it.
#include "sound/audio.h"
#include "tests/driver/doubles/machine_doubles.h"

int32_t audio_init(const uint8_t*, uint64_t m1_size, const uint8_t*, const uint8_t* const*,
                   const uint64_t*, int32_t adpcm_count) {
    doubles::record("audio_init", adpcm_count);
    (void)m1_size;
    return 0;
}

void audio_reset() { doubles::record("audio_reset"); }
void audio_select_rom(int32_t system) { doubles::record("audio_select_rom", system); }
void audio_sync() { doubles::record("audio_sync"); }

// Reports samples_per_frame, even past max (a miscount the driver must not
// pass on); writes no more than max.
uint64_t audio_fetch_samples(stereo_frame* out, uint64_t max) {
    uint64_t n = doubles::samples_per_frame < max ? doubles::samples_per_frame : max;
    for (uint64_t i = 0; i < n; ++i) out[i] = {static_cast<int16_t>(i), static_cast<int16_t>(-1)};
    doubles::record("audio_fetch_samples", static_cast<int64_t>(max));
    return doubles::samples_per_frame;
}

void audio_shutdown() { doubles::record("audio_shutdown"); }
void audio_write_command(uint8_t) {}
uint8_t audio_read_reply() { return 0; }
