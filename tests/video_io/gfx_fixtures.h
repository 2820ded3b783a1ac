// Tiny synthetic ROM images for the decode and renderer tests, built in the
// ROMs' own bit-plane formats.
#pragma once

#include <cstdint>
#include <vector>

// A 16x16 sprite tile as pixels[y][x] (0-15), encoded as the 128 bytes of
// the interleaved sprite ROM image.
inline std::vector<uint8_t> encode_sprite_tile(const uint8_t pixels[16][16]) {
    std::vector<uint8_t> rom(128, 0);
    for (int y = 0; y < 16; y++) {
        for (int x = 0; x < 16; x++) {
            int v = pixels[y][x];
            int half = x < 8 ? 64 : 0;
            int k = x & 7;
            uint8_t* b = &rom[half + 4 * y];
            b[0] |= uint8_t((v & 1) << k);
            b[2] |= uint8_t(((v >> 1) & 1) << k);
            b[1] |= uint8_t(((v >> 2) & 1) << k);
            b[3] |= uint8_t(((v >> 3) & 1) << k);
        }
    }
    return rom;
}

// An 8x8 fix tile as pixels[y][x], encoded as its 32 ROM bytes.
inline std::vector<uint8_t> encode_fix_tile(const uint8_t pixels[8][8]) {
    static constexpr int pair_offset[4] = {16, 24, 0, 8};
    std::vector<uint8_t> rom(32, 0);
    for (int y = 0; y < 8; y++) {
        for (int pair = 0; pair < 4; pair++) {
            rom[pair_offset[pair] + y] =
                uint8_t(pixels[y][2 * pair] | pixels[y][2 * pair + 1] << 4);
        }
    }
    return rom;
}

inline void append(std::vector<uint8_t>& image, const std::vector<uint8_t>& tile) {
    image.insert(image.end(), tile.begin(), tile.end());
}
