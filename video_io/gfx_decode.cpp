// Decode of the sprite and fix graphics from their bit-plane ROM formats to
// one byte a pixel, the zoom table copy and the fix layer's source selector.
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "video_io/video.h"

gfx_state gfx;

static constexpr uint64_t sprite_rom_tile_bytes = 128;
static constexpr uint64_t fix_rom_tile_bytes = 32;
static constexpr uint64_t system_fix_tiles = 4096;
static constexpr uint64_t fix_banking_threshold = 0x20000;

// spread[b]: bit k of b moved to bit 8k, so one lookup a plane byte gives
// that plane's bit of eight pixels at once.
struct bit_spread {
    uint64_t spread[256];
};

static constexpr bit_spread make_bit_spread() {
    bit_spread t{};
    for (int b = 0; b < 256; b++)
        for (int k = 0; k < 8; k++)
            if (b & (1 << k)) t.spread[b] |= uint64_t(1) << (8 * k);
    return t;
}

static constexpr bit_spread planes = make_bit_spread();

// Eight pixels of a sprite row from its four plane bytes; planes 0 and 1
// come from b0 and b2, planes 2 and 3 from b1 and b3; bit k is pixel k.
static void decode_sprite_half(const uint8_t* b, uint8_t* out) {
    uint64_t pixels = planes.spread[b[0]] | planes.spread[b[2]] << 1 | planes.spread[b[1]] << 2 |
                      planes.spread[b[3]] << 3;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(out, &pixels, 8);
    } else {
        for (int k = 0; k < 8; k++) out[k] = uint8_t(pixels >> (8 * k));
    }
}

static void decode_sprite_tile(const uint8_t* rom, uint8_t* out) {
    for (int y = 0; y < 16; y++) {
        decode_sprite_half(rom + 64 + 4 * y, out + 16 * y);
        decode_sprite_half(rom + 4 * y, out + 16 * y + 8);
    }
}

// Row y of a fix tile: pixel pairs from bytes 16+y, 24+y, y and 8+y, the
// left pixel of each pair in the low nibble.
static void decode_fix_tile(const uint8_t* rom, uint8_t* out) {
    static constexpr int pair_offset[4] = {16, 24, 0, 8};
    for (int y = 0; y < 8; y++) {
        for (int pair = 0; pair < 4; pair++) {
            uint8_t b = rom[pair_offset[pair] + y];
            out[8 * y + 2 * pair] = b & 0xF;
            out[8 * y + 2 * pair + 1] = b >> 4;
        }
    }
}

static uint8_t* decode_fix_tiles(const uint8_t* rom, uint64_t count) {
    uint8_t* tiles = static_cast<uint8_t*>(std::malloc(count ? count * 64 : 64));
    if (!tiles) return nullptr;
    for (uint64_t t = 0; t < count; t++)
        decode_fix_tile(rom + t * fix_rom_tile_bytes, tiles + t * 64);
    return tiles;
}

static uint8_t* decode_sprite_tiles(const uint8_t* rom, uint64_t size, uint32_t* mask) {
    uint64_t tiles = size / sprite_rom_tile_bytes;
    uint64_t n = 1;
    while (n < tiles) n <<= 1;
    // The tile number is 20 bits wide; a mask beyond 32 bits cannot occur
    // for a real ROM, so such a size is treated as not allocatable.
    if (n > (uint64_t(1) << 32)) return nullptr;
    uint8_t* out = static_cast<uint8_t*>(std::calloc(n, 256));
    if (!out) return nullptr;
    for (uint64_t t = 0; t < tiles; t++)
        decode_sprite_tile(rom + t * sprite_rom_tile_bytes, out + t * 256);
    *mask = uint32_t(n - 1);
    return out;
}

int32_t gfx_decode(const uint8_t* sprite_image, uint64_t sprite_size, const uint8_t* fix_image,
                   uint64_t fix_size, const uint8_t* system_fix_image,
                   const uint8_t* zoom_table_image, int32_t fix_bank_type) {
    gfx_free();
    uint64_t fix_count = fix_size / fix_rom_tile_bytes;
    gfx.sprite_tiles = decode_sprite_tiles(sprite_image, sprite_size, &gfx.sprite_tile_mask);
    gfx.fix_tiles = gfx.sprite_tiles ? decode_fix_tiles(fix_image, fix_count) : nullptr;
    gfx.sfix_tiles = gfx.fix_tiles ? decode_fix_tiles(system_fix_image, system_fix_tiles) : nullptr;
    if (!gfx.sfix_tiles) {
        gfx_free();
        std::fprintf(stderr, "error: out of memory\n");
        return -1;
    }
    gfx.fix_tile_count = fix_count;
    gfx.fix_bank_type = fix_bank_type;
    gfx.fix_banking = (fix_size > fix_banking_threshold && fix_bank_type != 0) ? 1 : 0;
    std::memcpy(gfx.zoom_table, zoom_table_image, sizeof gfx.zoom_table);
    uint32_t blank = palette_convert(0x0000);
    for (uint32_t& c : palette.palette_rgb) c = blank;
    video_cache_invalidate();
    return 0;
}

void fix_select_system(int32_t system) {
    gfx.fix_source = system;
    video_cache_invalidate();
}

void gfx_free() {
    std::free(gfx.sprite_tiles);
    std::free(gfx.fix_tiles);
    std::free(gfx.sfix_tiles);
    gfx.sprite_tiles = nullptr;
    gfx.fix_tiles = nullptr;
    gfx.sfix_tiles = nullptr;
    gfx.sprite_tile_mask = 0;
    gfx.fix_tile_count = 0;
    video_cache_invalidate();
}
