// Encoders of sprite and fix tiles into the ROM bit-plane formats.
#pragma once

#include <cstdint>

// One 16x16 sprite tile, pixels[y][x] 0-15, into the 128 bytes it takes in
// the interleaved sprite image (even bytes from the first ROM of a pair).
void encode_sprite_tile(const uint8_t pixels[16][16], uint8_t out[128]);

// One 8x8 fix tile, pixels[y][x] 0-15, into its 32 bytes.
void encode_fix_tile(const uint8_t pixels[8][8], uint8_t out[32]);
