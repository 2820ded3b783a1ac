/*
 * Plays the chip for the sound side: it counts set-ups and resets, logs register writes and reads
 * with the ring position at that moment, and renders values that carry their own sample number, so
 * a test can tell where each sample came from.
 */
#include "tests/sound_audio/ym_double.h"

#include "core/machine.h"
#include "sound/audio_state.h"
#include "sound/neogeo_ym.h"

ym_double_record ym_double;

void ym_double_clear() {
    ym_double = ym_double_record{};
    ym_double.read_value = 0xA5;
}

int64_t sample_number_of(int16_t left, int16_t right) {
    // Going through uint16_t stops sign extension: a left of -1 gives 0xFFFF and leaves the upper
    // bits to right.
    return int64_t(uint16_t(left)) | int64_t(uint16_t(right)) << 16;
}

void ym_setup(const uint8_t* const*, const uint64_t*, int32_t count) {
    ++ym_double.setup_calls;
    ym_double.setup_count = count;
}

void ym_reset() {
    ++ym_double.reset_calls;
    ym_double.reset_positions.push_back(sample_ring.ring_position);
}

void ym_write(int32_t port, uint8_t value) {
    ym_double.writes.push_back({port, value, sample_ring.ring_position, z80_time});
}

uint8_t ym_read(int32_t) {
    ym_double.read_positions.push_back(sample_ring.ring_position);
    return ym_double.read_value;
}

void ym_render(stereo_frame* out, uint64_t n) {
    for (uint64_t j = 0; j < n; ++j) {
        // ring_position is read but not advanced here; that is left to the caller.
        int64_t number = sample_ring.ring_position + int64_t(j);
        out[j] = {int16_t(uint16_t(number)), int16_t(uint16_t(number >> 16))};
    }
    ym_double.rendered += n;
}
