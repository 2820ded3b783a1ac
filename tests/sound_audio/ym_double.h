// Stand-ins for the YM2610 layer and the 68000 state, so the sound side can
// be tested alone. They record what the sound side asked of them.
#pragma once

#include <cstdint>
#include <vector>

struct ym_write_call {
    int32_t port;
    uint8_t value;
    int64_t ring_position;  // samples produced before the write
    int64_t z80_time;
};

struct ym_double_record {
    int setup_calls;
    int32_t setup_count;
    int reset_calls;
    std::vector<int64_t> reset_positions;  // ring_position at each ym_reset
    std::vector<ym_write_call> writes;
    std::vector<int64_t> read_positions;  // ring_position at each ym_read
    uint8_t read_value;
    uint64_t rendered;  // values rendered in all
};

extern ym_double_record ym_double;

void ym_double_clear();

// A rendered value carries its own sample number (ring_position + j):
// left the low 16 bits, right the next 16.
int64_t sample_number_of(int16_t left, int16_t right);
