// Encoders for the sound chip's two ADPCM formats. Both write 4-bit codes,
// the first of each pair in the high nibble, and start from the decoder's
// reset state.
#pragma once

#include <cstdint>
#include <vector>

// ADPCM-A: 12-bit accumulator with the 49-step table. Input 16-bit PCM
// (only its top 12 bits are kept); the result has (n + 1) / 2 bytes.
std::vector<uint8_t> adpcm_a_encode(const std::vector<int16_t>& pcm);

// ADPCM-B: 16-bit accumulator with the multiplicative step.
std::vector<uint8_t> adpcm_b_encode(const std::vector<int16_t>& pcm);
