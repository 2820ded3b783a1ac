#include "testcart/host/tile_encode.h"

#include <cstring>

void encode_sprite_tile(const uint8_t pixels[16][16], uint8_t out[128]) {
    std::memset(out, 0, 128);
    for (int y = 0; y < 16; y++) {
        for (int half = 0; half < 2; half++) {
            // The left half of a row sits in the tile's second 64 bytes.
            uint8_t* b = out + (half == 0 ? 64 : 0) + 4 * y;
            for (int k = 0; k < 8; k++) {
                uint8_t v = pixels[y][half * 8 + k];
                if (v & 1) b[0] |= uint8_t(1 << k);
                if (v & 2) b[2] |= uint8_t(1 << k);
                if (v & 4) b[1] |= uint8_t(1 << k);
                if (v & 8) b[3] |= uint8_t(1 << k);
            }
        }
    }
}

void encode_fix_tile(const uint8_t pixels[8][8], uint8_t out[32]) {
    // Pixel pairs (0,1), (2,3), (4,5), (6,7) of row y live at these offsets.
    static const int pair_base[4] = {16, 24, 0, 8};
    for (int y = 0; y < 8; y++)
        for (int pair = 0; pair < 4; pair++)
            out[pair_base[pair] + y] =
                uint8_t((pixels[y][2 * pair] & 15) | (pixels[y][2 * pair + 1] & 15) << 4);
}
