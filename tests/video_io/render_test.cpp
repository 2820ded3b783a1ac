// The line renderer, checked pixel by pixel on small VRAM fixtures.
//
// The palette is filled so that every drawn pixel shows the colour index it
// came from (0xFF000000 | palette * 16 + pixel, bank 1 adds 0x10000).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "tests/video_io/doubles.h"
#include "tests/video_io/gfx_fixtures.h"
#include "video_io/video.h"

namespace {

constexpr uint32_t backdrop = 0xFF000FFF;
constexpr int sprite_tile_count = 16;

// Sprite tile t, pixel (x, y): tile 0 is transparent, tile 1 has a hole in
// every fourth column, the others are opaque and differ from tile to tile.
uint8_t sprite_pixel(int t, int x, int y) {
    if (t == 0) return 0;
    if (t == 1 && x % 4 == 3) return 0;
    return uint8_t((x + 2 * y + t) % 15 + 1);
}

// Fix tile i, pixel (x, y): column 0 shows the 4096-tile bank plus 1,
// column 1 the number within the bank, column 2 the pixel line; the rest
// is transparent.
uint8_t fix_pixel(uint32_t i, int x, int y) {
    switch (x) {
    case 0: return uint8_t((i >> 12) + 1);
    case 1: return uint8_t((i & 0xFFF) % 15 + 1);
    case 2: return uint8_t(y + 1);
    default: return 0;
    }
}

// System fix tile i: pixel 7 of each row shows i % 15 + 1; tile 0 is
// blank, so an all-zero fix map draws nothing.
uint8_t sfix_pixel(uint32_t i, int x, int y) {
    return (i != 0 && x == 7) ? uint8_t(i % 15 + 1) : 0;
}

// A system fix ROM whose tiles all show pixel 4 of row 2 alone (tile 0
// among them).
uint8_t sfix_pixel_tile0(uint32_t i, int x, int y) { return (x == 4 && y == 2) ? 9 : 0; }

uint32_t colour(int palette_number, int pixel) {
    return 0xFF000000u | uint32_t(palette_number * 16 + pixel);
}

using line_pixels = std::array<uint32_t, 320>;

// Every sprite drawing loop the processor can run: 0 the baseline, then
// SSSE3 and AVX2 where present.
std::vector<int> sprite_paths() {
    int current = render_sprite_path();
    render_select_sprite_path(2);
    int best = render_sprite_path();
    render_select_sprite_path(current);
    std::vector<int> paths;
    for (int p = 0; p <= best; p++) paths.push_back(p);
    return paths;
}

class Render : public ::testing::TestWithParam<int> {
protected:
    static void SetUpTestSuite() {
        std::vector<uint8_t> sprites;
        for (int t = 0; t < sprite_tile_count; t++) append(sprites, sprite_tile_image(t));
        sprite_rom = sprites;
        fix_rom = encode_fix_rom(4 * 4096, fix_pixel);
        sfix_rom = encode_fix_rom(4096, sfix_pixel);
    }

    // The ROM image of fixture tile t (sprite_pixel).
    static std::vector<uint8_t> sprite_tile_image(int t) {
        uint8_t px[16][16];
        for (int y = 0; y < 16; y++)
            for (int x = 0; x < 16; x++) px[y][x] = sprite_pixel(t, x, y);
        return encode_sprite_tile(px);
    }

    static std::vector<uint8_t> encode_fix_rom(uint32_t count,
                                               uint8_t (*pixel)(uint32_t, int, int)) {
        std::vector<uint8_t> rom;
        rom.reserve(count * 32);
        for (uint32_t i = 0; i < count; i++) {
            uint8_t px[8][8];
            for (int y = 0; y < 8; y++)
                for (int x = 0; x < 8; x++) px[y][x] = pixel(i, x, y);
            append(rom, encode_fix_tile(px));
        }
        return rom;
    }

    void SetUp() override {
        reset_doubles();
        zoom.assign(65536, 0);
        for (int vs = 0; vs < 256; vs++)
            for (int l = 0; l < 256; l++) zoom[vs * 256 + l] = uint8_t(l);
        decode(fix_rom.size(), 0);
        video_reset();
        fix_select_system(1);
        palette_select_bank(0);
        saved_path = render_sprite_path();
        render_select_sprite_path(GetParam());
        ASSERT_EQ(render_sprite_path(), GetParam());
    }

    void TearDown() override {
        render_select_sprite_path(saved_path);
        gfx_free();
        palette_select_bank(0);
        fix_select_system(1);
    }

    // Decodes the fixtures with the given fix ROM length and bank type, and
    // fills the palette with its own indices.
    void decode(uint64_t fix_size, int32_t bank_type, const std::vector<uint8_t>& sfix = sfix_rom) {
        decode_sprites(sprite_rom.data(), sprite_rom.size(), fix_size, bank_type, sfix);
    }

    void decode_sprites(const uint8_t* sprites, uint64_t sprite_size,
                        uint64_t fix_size = fix_rom.size(), int32_t bank_type = 0,
                        const std::vector<uint8_t>& sfix = sfix_rom) {
        ASSERT_EQ(gfx_decode(sprites, sprite_size, fix_rom.data(), fix_size, sfix.data(),
                             zoom.data(), bank_type),
                  0);
        for (uint32_t i = 0; i < 4096; i++) {
            palette.palette_rgb[i] = 0xFF000000u | i;
            palette.palette_rgb[4096 + i] = 0xFF010000u | i;
        }
    }

    // A plain (unchained) sprite: y0 = 512 - Y code.
    static void place_sprite(int n, int y0, int size, int x, int hs = 15, int vs = 0xFF) {
        video.vram[0x8000 + n] = uint16_t(hs << 8 | vs);
        video.vram[0x8200 + n] = uint16_t(((512 - y0) & 0x1FF) << 7 | size);
        video.vram[0x8400 + n] = uint16_t(x << 7);
        video_cache_invalidate();
    }

    static void chain_sprite(int n, int hs = 15) {
        video.vram[0x8000 + n] = uint16_t(hs << 8);
        video.vram[0x8200 + n] = 0x40;
        video_cache_invalidate();
    }

    // A VRAM word written directly, with the renderer told.
    static void poke(uint32_t index, uint16_t value) {
        video.vram[index] = value;
        video_cache_invalidate();
    }

    static void set_tile(int n, int row, uint16_t tile, uint16_t attributes) {
        video.vram[n * 64 + 2 * row] = tile;
        video.vram[n * 64 + 2 * row + 1] = attributes;
        video_cache_invalidate();
    }

    static line_pixels draw(int line) {
        line_pixels row;
        row.fill(0xDEADBEEF);
        render_line(line, row.data());
        return row;
    }

    // The backdrop, to be overwritten by the sprites a test expects (the
    // system fix layer's tile 0 is blank).
    static line_pixels empty_line(int) {
        line_pixels row;
        row.fill(backdrop);
        return row;
    }

    // Expected pixels of one sprite row drawn unshrunk at position x.
    static void put_sprite_row(line_pixels& row, int x, int tile, int pixel_line,
                               int palette_number, bool flip = false) {
        for (int j = 0; j < 16; j++) {
            int pos = (x + j) & 0x1FF;
            uint8_t v = sprite_pixel(tile, flip ? 15 - j : j, pixel_line);
            if (pos < 320 && v) row[pos] = colour(palette_number, v);
        }
    }

    static void expect_line(int line, const line_pixels& expected) {
        line_pixels got = draw(line);
        for (int x = 0; x < 320; x++)
            ASSERT_EQ(got[x], expected[x]) << "line " << line << " x " << x;
    }

    static inline std::vector<uint8_t> sprite_rom, fix_rom, sfix_rom;
    std::vector<uint8_t> zoom;
    int saved_path = 0;
};

std::string path_name(const ::testing::TestParamInfo<int>& path) {
    static const char* const names[] = {"baseline", "ssse3", "avx2"};
    return names[path.param];
}

INSTANTIATE_TEST_SUITE_P(SpritePaths, Render, ::testing::ValuesIn(sprite_paths()), path_name);

TEST_P(Render, AllZeroVramShowsBackdropAndFixTileZero) {
    decode(fix_rom.size(), 0, encode_fix_rom(4096, sfix_pixel_tile0));
    for (int line : {0, 1, 2, 10, 100, 223}) {
        line_pixels expected;
        expected.fill(backdrop);
        if (((line + 16) & 7) == 2)
            for (int c = 0; c < 40; c++) expected[c * 8 + 4] = colour(0, 9);
        expect_line(line, expected);
    }
}

TEST_P(Render, BackdropUsesTheSelectedBank) {
    palette_select_bank(1);
    line_pixels got = draw(0);
    EXPECT_EQ(got[0], 0xFF010FFFu);
    EXPECT_EQ(got[319], 0xFF010FFFu);
}

TEST_P(Render, SizeOneSpriteReadsItsZoomEntries) {
    // Zoom row 0xFF read backwards for the first 16 lines: entry L shows
    // pixel line 15 - L of tile row 0.
    for (int l = 0; l < 16; l++) zoom[0xFF00 + l] = uint8_t(15 - l);
    decode(fix_rom.size(), 0);
    place_sprite(0, 16, 1, 40);
    set_tile(0, 0, 5, 0x0300);
    for (int line = 0; line < 18; line++) {
        line_pixels expected = empty_line(line);
        if (line < 16) put_sprite_row(expected, 40, 5, 15 - line, 3);
        expect_line(line, expected);
    }
    // Y code 0 puts the sprite at 512, raster lines 0 to 15: above the screen.
    place_sprite(0, 512, 1, 40);
    for (int line : {0, 1, 15, 200, 223}) expect_line(line, empty_line(line));
}

TEST_P(Render, ChainedSpritesFollowThePreviousWidth) {
    struct chain_case {
        int hs;
        int next_x;
    };
    const chain_case cases[] = {{15, 116}, {7, 108}};
    for (const chain_case& c : cases) {
        video_reset();
        place_sprite(0, 16, 2, 100, c.hs);
        chain_sprite(1, 15);
        video.vram[0x8400 + 1] = 300 << 7;  // a chained sprite ignores its own x
        set_tile(0, 0, 4, 0x0100);
        set_tile(1, 0, 6, 0x0200);
        line_pixels expected = empty_line(0);
        if (c.hs == 15) {
            put_sprite_row(expected, 100, 4, 0, 1);
        } else {
            // hs 7 keeps source pixels 0, 2, 4, ... 14.
            for (int k = 0; k < 8; k++) expected[100 + k] = colour(1, sprite_pixel(4, 2 * k, 0));
        }
        put_sprite_row(expected, c.next_x, 6, 0, 2);
        SCOPED_TRACE(c.hs);
        expect_line(0, expected);
    }
}

TEST_P(Render, ChainedSpriteTakesHeightFromTheUnchainedOne) {
    place_sprite(0, 16, 1, 10);
    chain_sprite(1);
    video.vram[0x8200 + 1] = 0x40 | 5;  // its own size is ignored
    set_tile(0, 0, 4, 0);
    set_tile(1, 0, 6, 0);
    set_tile(1, 1, 7, 0);
    line_pixels expected = empty_line(20);
    expect_line(20, expected);  // line 20 is below one tile
    expected = empty_line(3);
    put_sprite_row(expected, 10, 4, 3, 0);
    put_sprite_row(expected, 26, 6, 3, 0);
    expect_line(3, expected);
}

TEST_P(Render, ChainedSpritesKeepTheFirstVerticalShrink) {
    // Zoom row 0 (vs 0) reads tile row 1, pixel line 5 everywhere; row 0xFF
    // is the identity. A chained sprite's own vs byte is not used.
    for (int l = 0; l < 256; l++) zoom[l] = 0x15;
    decode(fix_rom.size(), 0);
    place_sprite(0, 16, 2, 10, 15, 0xFF);
    chain_sprite(1);  // its SCB2 low byte is 0
    set_tile(1, 0, 6, 0x0200);
    set_tile(1, 1, 7, 0x0300);
    line_pixels expected = empty_line(2);
    put_sprite_row(expected, 26, 6, 2, 2);
    expect_line(2, expected);
    // Unchained, the second sprite takes its own vs.
    place_sprite(1, 16, 2, 26, 15, 0x00);
    expected = empty_line(2);
    put_sprite_row(expected, 26, 7, 5, 3);
    expect_line(2, expected);
}

TEST_P(Render, ShrinkTableRows) {
    // Each row keeps hs + 1 pixels; check positions against the table.
    const uint16_t rows[16] = {
        0x0080, 0x0880, 0x0888, 0x2888, 0x288A, 0x2A8A, 0x2AAA, 0xAAAA,
        0xAAEA, 0xBAEA, 0xBAEB, 0xBBEB, 0xBBEF, 0xFBEF, 0xFBFF, 0xFFFF,
    };
    for (int hs = 0; hs < 16; hs++) {
        for (bool flip : {false, true}) {
            video_reset();
            place_sprite(0, 16, 1, 50, hs);
            set_tile(0, 0, 3, flip ? 0x0401 : 0x0400);
            line_pixels expected = empty_line(0);
            int pos = 50;
            for (int j = 0; j < 16; j++) {
                if (rows[hs] & (0x8000 >> j))
                    expected[pos++] = colour(4, sprite_pixel(3, flip ? 15 - j : j, 0));
            }
            ASSERT_EQ(pos, 50 + hs + 1);
            SCOPED_TRACE(testing::Message() << "hs " << hs << " flip " << flip);
            expect_line(0, expected);
        }
    }
}

TEST_P(Render, SpritesWrapAt512AndSkipTheHiddenRange) {
    struct wrap_case {
        int x;
        int first_pixel;  // tile pixel that lands at position 0, -1: none
    };
    const wrap_case cases[] = {
        {500, 12}, {511, 1}, {497, 15}, {496, -1}, {320, -1}, {319, -2},
    };
    for (const wrap_case& c : cases) {
        video_reset();
        place_sprite(0, 16, 1, c.x);
        set_tile(0, 0, 5, 0x0100);
        line_pixels expected = empty_line(0);
        if (c.first_pixel >= 0) {
            for (int j = c.first_pixel; j < 16; j++)
                expected[j - c.first_pixel] = colour(1, sprite_pixel(5, j, 0));
        } else if (c.first_pixel == -2) {
            expected[319] = colour(1, sprite_pixel(5, 0, 0));
        }
        SCOPED_TRACE(c.x);
        expect_line(0, expected);
    }
}

TEST_P(Render, TileRowsFlipsAndPalette) {
    place_sprite(0, 16, 2, 8);
    set_tile(0, 0, 2, 0x0501);  // horizontal flip
    set_tile(0, 1, 3, 0x0602);  // vertical flip
    line_pixels expected = empty_line(4);
    put_sprite_row(expected, 8, 2, 4, 5, true);
    expect_line(4, expected);
    expected = empty_line(20);
    put_sprite_row(expected, 8, 3, 15 - 4, 6);
    expect_line(20, expected);
}

TEST_P(Render, TileNumberHighBitsAndMask) {
    // Attribute bits 4-7 are tile bits 16-19; the mask of 16 tiles keeps 3.
    place_sprite(0, 16, 1, 0);
    set_tile(0, 0, 0x0013, 0x0070);
    line_pixels expected = empty_line(0);
    put_sprite_row(expected, 0, 3, 0, 0);
    expect_line(0, expected);
}

// A sprite ROM with over 2^19 tiles, so that the tile mask keeps all 20
// bits. Only the four tiles 0x10005, 0x20005, 0x40005 and 0x80005 are
// drawn (as fixture tiles 2 to 5); tile 5 itself is transparent.
class RenderLargeSpriteRom : public Render {};

TEST_P(RenderLargeSpriteRom, TileNumberBits16To19) {
    constexpr uint64_t tiles = 0x80010;
    std::unique_ptr<uint8_t, decltype(&free)> rom(static_cast<uint8_t*>(calloc(tiles, 128)), free);
    ASSERT_NE(rom, nullptr);
    for (int bit = 0; bit < 4; bit++) {
        std::vector<uint8_t> tile = sprite_tile_image(2 + bit);
        std::copy(tile.begin(), tile.end(), rom.get() + ((0x10000u << bit) | 5) * 128);
    }
    decode_sprites(rom.get(), tiles * 128);
    for (int bit = 0; bit < 4; bit++) {
        place_sprite(0, 16, 1, 0);
        set_tile(0, 0, 5, uint16_t(0x10 << bit));
        line_pixels expected = empty_line(0);
        put_sprite_row(expected, 0, 2 + bit, 0, 0);
        SCOPED_TRACE(bit);
        expect_line(0, expected);
    }
}

// The tile number is worked out the same way for every drawing loop.
INSTANTIATE_TEST_SUITE_P(Baseline, RenderLargeSpriteRom, ::testing::Values(0), path_name);

TEST_P(Render, AutoAnimationReplacesLowTileBits) {
    struct anim_case {
        uint16_t attributes;
        int tile;
    };
    const anim_case cases[] = {
        {0x0008, 13},  // 8 frames: low 3 bits := 13 & 7 = 5
        {0x0004, 9},   // 4 frames: low 2 bits := 13 & 3 = 1
        {0x000C, 13},  // bit 3 wins
        {0x0000, 10},
    };
    for (const anim_case& c : cases) {
        video_reset();
        video.anim_frame = 13;
        place_sprite(0, 16, 1, 30);
        set_tile(0, 0, 10, c.attributes);
        line_pixels expected = empty_line(1);
        put_sprite_row(expected, 30, c.tile, 1, 0);
        SCOPED_TRACE(c.attributes);
        expect_line(1, expected);
    }
}

TEST_P(Render, OnlyNinetySixSpritesALine) {
    // Sprites 0-19 lie below line 0 and never count; sprite 20 has size 0.
    for (int n = 0; n < 20; n++) place_sprite(n, 100, 1, 0);
    place_sprite(20, 16, 0, 0);
    // Sprites 21-120: 100 sprites on line 0. 21-115 all at x 0, the 96th
    // (116) at x 200, the next four at 240, 260, 280, 300.
    for (int n = 21; n <= 120; n++) {
        int x = n <= 115 ? 0 : n == 116 ? 200 : 240 + 20 * (n - 117);
        place_sprite(n, 16, 1, x);
        set_tile(n, 0, 4, uint16_t(n << 8));
    }
    line_pixels expected = empty_line(0);
    put_sprite_row(expected, 0, 4, 0, 115);
    put_sprite_row(expected, 200, 4, 0, 116);
    expect_line(0, expected);

    // A sprite in the hidden x range still takes a place.
    place_sprite(50, 16, 1, 400);
    expect_line(0, expected);

    // One that leaves the line frees a place for sprite 117.
    place_sprite(50, 100, 1, 0);
    put_sprite_row(expected, 240, 4, 0, 117);
    expect_line(0, expected);
}

TEST_P(Render, SizeThirtyTwoCoversAllLines) {
    // With the identity zoom row, rows 0-15 come in order on the sprite's
    // lines 0-255 and rows 16-31 on lines 256-511. At y0 32 its last 16
    // lines wrap round to the top of the screen.
    for (int y0 : {300, 32}) {
        place_sprite(0, y0, 32, 64);
        for (int row = 0; row < 32; row++)
            set_tile(0, row, uint16_t(row % 14 + 2), uint16_t(row << 8));
        for (int line = 0; line < 224; line++) {
            int d = (line + 16 - y0) & 0x1FF;
            int row = d >> 4;
            line_pixels expected = empty_line(line);
            put_sprite_row(expected, 64, row % 14 + 2, d & 15, row);
            SCOPED_TRACE(y0);
            expect_line(line, expected);
        }
    }
}

TEST_P(Render, SizeOverThirtyTwoRepeatsABand) {
    // vs 0xFF: w = 512, reads like size 32.
    place_sprite(0, 16, 33, 0, 15, 0xFF);
    for (int row = 0; row < 32; row++) set_tile(0, row, uint16_t(row % 14 + 2), 0);
    for (int line : {0, 17, 223}) {
        line_pixels expected = empty_line(line);
        put_sprite_row(expected, 0, (line >> 4) % 14 + 2, line & 15, 0);
        expect_line(line, expected);
    }
    // vs 0: w = 2, every line reads entry 0 of row 0, alternating between
    // the plain reading (row 2, line 3) and the mirrored one (row 29, 12).
    zoom[0] = 0x23;
    decode(fix_rom.size(), 0);
    place_sprite(0, 16, 33, 0, 15, 0x00);
    set_tile(0, 2, 5, 0x0100);
    set_tile(0, 29, 6, 0x0200);
    for (int line = 0; line < 224; line++) {
        line_pixels expected = empty_line(line);
        if (line % 2 == 0) put_sprite_row(expected, 0, 5, 3, 1);
        else put_sprite_row(expected, 0, 6, 12, 2);
        expect_line(line, expected);
    }
}

TEST_P(Render, LaterSpritesOverwriteEarlierOnes) {
    place_sprite(0, 16, 1, 10);
    place_sprite(1, 16, 1, 14);
    set_tile(0, 0, 5, 0x0100);
    set_tile(1, 0, 1, 0x0200);  // tile 1 has holes: sprite 0 shows through
    line_pixels expected = empty_line(0);
    put_sprite_row(expected, 10, 5, 0, 1);
    put_sprite_row(expected, 14, 1, 0, 2);
    expect_line(0, expected);
}

// Sixteen pixels of one colour, a span of one colour but its last pixel,
// and the backdrop between them.
TEST_P(Render, SpansOfOneColour) {
    uint8_t solid[16][16], last_differs[16][16];
    for (int y = 0; y < 16; y++) {
        for (int x = 0; x < 16; x++) {
            solid[y][x] = 7;
            last_differs[y][x] = x == 15 ? 8 : 7;
        }
    }
    std::vector<uint8_t> sprites = encode_sprite_tile(solid);
    append(sprites, encode_sprite_tile(last_differs));
    decode_sprites(sprites.data(), sprites.size());
    place_sprite(0, 16, 1, 16);
    place_sprite(1, 16, 1, 48);
    set_tile(0, 0, 0, 0x0100);
    set_tile(1, 0, 1, 0x0200);
    line_pixels expected = empty_line(0);
    for (int j = 0; j < 16; j++) {
        expected[16 + j] = colour(1, 7);
        expected[48 + j] = colour(2, j == 15 ? 8 : 7);
    }
    expect_line(0, expected);
}

TEST_P(Render, CartridgeFixLayerOverSprites) {
    fix_select_system(0);
    place_sprite(0, 16, 1, 0);
    set_tile(0, 0, 5, 0x0100);
    poke(0x7000 + 0 * 32 + 2, 0x3007);   // column 0, row 2: tile 7, palette 3
    poke(0x7000 + 39 * 32 + 2, 0xF00E);  // last column
    for (int line = 0; line < 8; line++) {
        line_pixels expected;
        expected.fill(backdrop);
        put_sprite_row(expected, 0, 5, line, 1);
        for (int c = 0; c < 40; c++) {
            uint32_t word = video.vram[0x7000 + c * 32 + 2];
            for (int p = 0; p < 8; p++) {
                uint8_t v = fix_pixel(word & 0xFFF, p, line);
                if (v) expected[c * 8 + p] = colour(word >> 12, v);
            }
        }
        expect_line(line, expected);
    }
}

TEST_P(Render, FixTileBeyondTheCountDrawsNothing) {
    decode(3 * 32, 0);  // three cartridge fix tiles
    fix_select_system(0);
    place_sprite(0, 16, 1, 0);
    set_tile(0, 0, 5, 0x0100);
    poke(0x7000 + 0 * 32 + 2, 0x1003);  // tile 3: out of range
    poke(0x7000 + 1 * 32 + 2, 0x1002);  // tile 2: drawn
    line_pixels expected;
    expected.fill(backdrop);
    put_sprite_row(expected, 0, 5, 0, 1);
    // Tile 0 of the other columns draws its pixels 0-2; tile 2 likewise.
    for (int c = 0; c < 40; c++) {
        if (c == 0) continue;
        uint32_t tile = c == 1 ? 2 : 0;
        uint32_t pal = c == 1 ? 1 : 0;
        for (int p = 0; p < 3; p++) expected[c * 8 + p] = colour(pal, fix_pixel(tile, p, 0));
    }
    expect_line(0, expected);
}

// Scheme 2: two bits a column from the bank words, columns in groups of six.
TEST_P(Render, FixBankingSchemeTwo) {
    decode(fix_rom.size(), 2);
    ASSERT_EQ(gfx.fix_banking, 1);
    fix_select_system(0);
    for (int c = 0; c < 40; c++) poke(0x7000 + c * 32 + 2, uint16_t(0x1000 | c));
    // Row 2 reads word 0x7500 + 32 * group + 1. Group 0: columns 0-5 get
    // bank fields 0, 1, 2, 3, 0, 1 (banks 3, 2, 1, 0, 3, 2 after ^ 3).
    poke(0x7500 + 1, 0b000110110001);
    poke(0x7500 + 32 * 6 + 1, 0b111111111111);  // columns 36-39: bank 0
    line_pixels got = draw(0);
    const int banks[40] = {3, 2, 1, 0, 3, 2};
    for (int c = 0; c < 40; c++) {
        int bank = c < 6 ? banks[c] : c >= 36 ? 0 : 3;
        EXPECT_EQ(got[c * 8], colour(1, bank + 1)) << "column " << c;
        EXPECT_EQ(got[c * 8 + 1], colour(1, c % 15 + 1)) << "column " << c;
    }
    // The system fix layer is never banked.
    fix_select_system(1);
    line_pixels system = draw(0);
    EXPECT_EQ(system[5 * 8 + 7], colour(1, 5 % 15 + 1));
    EXPECT_EQ(system[5 * 8], backdrop);
}

// Scheme 1: one bank a fix row, from the table the bank words describe.
TEST_P(Render, FixBankingSchemeOne) {
    decode(fix_rom.size(), 1);
    fix_select_system(0);
    for (int row = 0; row < 32; row++) poke(0x7000 + 0 * 32 + row, 0x1005);
    // Step 0 matches (m := 1, appended twice), steps 1-2 append 1, step 3
    // matches with 2, step 5 does not match (high byte 0xFE).
    poke(0x7500 + 0, 0x0200);
    poke(0x7580 + 0, 0xFF01);
    poke(0x7500 + 6, 0x0200);
    poke(0x7580 + 6, 0xFF02);
    poke(0x7500 + 10, 0x0200);
    poke(0x7580 + 10, 0xFE03);
    // Table 1, 1, 1, 1, 2, 2, ...: rows 2-5 use bank 1 ^ 3 = 2, later rows
    // bank 2 ^ 3 = 1.
    struct row_case {
        int line;
        int bank;
    };
    const row_case cases[] = {{0, 2}, {31, 2}, {32, 1}, {223, 1}};
    for (const row_case& c : cases)
        EXPECT_EQ(draw(c.line)[0], colour(1, c.bank + 1)) << "line " << c.line;

    // Without any match the table holds 0: every row uses bank 3.
    poke(0x7500 + 0, 0);
    poke(0x7500 + 6, 0);
    EXPECT_EQ(draw(100)[0], colour(1, 4));
}

TEST_P(Render, BankTypeWithoutBankingAddsNothing) {
    decode(0x20000, 2);  // exactly 128 KB: not banked
    ASSERT_EQ(gfx.fix_banking, 0);
    fix_select_system(0);
    poke(0x7000 + 2, 0x1005);
    EXPECT_EQ(draw(0)[0], colour(1, 1));
}

TEST_P(Render, RegisterWritesReachTheRenderer) {
    // Through the data port: SCB words after a first frame was drawn.
    place_sprite(0, 16, 1, 10);
    set_tile(0, 0, 5, 0x0100);
    draw(0);
    video_reg_write(0x3C0000, 0x8400);
    video_reg_write(0x3C0002, 60 << 7);
    line_pixels expected = empty_line(0);
    put_sprite_row(expected, 60, 5, 0, 1);
    expect_line(0, expected);
}

// Changes between two lines show on the second: a tile word written through
// the data port, and the animation step of a VBLANK.
TEST_P(Render, ChangesBetweenLinesShow) {
    place_sprite(0, 16, 1, 10);
    set_tile(0, 0, 4, 0x0100);
    line_pixels expected = empty_line(0);
    put_sprite_row(expected, 10, 4, 0, 1);
    expect_line(0, expected);

    video_reg_write(0x3C0000, 0x0000);
    video_reg_write(0x3C0002, 6);
    expected = empty_line(1);
    put_sprite_row(expected, 10, 6, 1, 1);
    expect_line(1, expected);

    video_reg_write(0x3C0000, 0x0001);
    video_reg_write(0x3C0002, 0x0108);  // animate over 8 frames
    expected = empty_line(2);
    put_sprite_row(expected, 10, 0, 2, 1);  // frame 0: tile 6 & ~7 = 0
    expect_line(2, expected);
    video_vblank();
    video_vblank();
    video_vblank();
    expected = empty_line(3);
    put_sprite_row(expected, 10, 3, 3, 1);
    expect_line(3, expected);

    video_reg_write(0x3C0000, 0x8000);
    video_reg_write(0x3C0002, 0x07FF);  // hs 7: even source pixels
    expected = empty_line(4);
    for (int k = 0; k < 8; k++) expected[10 + k] = colour(1, sprite_pixel(3, 2 * k, 4));
    expect_line(4, expected);

    video_reg_write(0x3C0000, 0x8400);
    video_reg_write(0x3C0002, 400 << 7);  // hidden
    expect_line(5, empty_line(5));
    video_reg_write(0x3C0000, 0x8400);
    video_reg_write(0x3C0002, 100 << 7);
    expected = empty_line(6);
    for (int k = 0; k < 8; k++) expected[100 + k] = colour(1, sprite_pixel(3, 2 * k, 6));
    expect_line(6, expected);
}

// What the renderer keeps between lines must always match a fresh start:
// random VRAM writes through the data port, VBLANKs and lines drawn in
// between, checked against the same line drawn after forgetting it all.
// The writes go to the first 48 sprites, few enough that most are drawn,
// mostly to the first two tile rows, which most of them (one or two tiles
// tall) show; the lines come from a small set, so kept rows are reused.
TEST_P(Render, KeptStateMatchesAFreshStart) {
    uint32_t seed = 2024;
    auto next = [&seed](uint32_t range) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % range;
    };
    auto port_write = [](uint32_t index, uint16_t value) {
        video_reg_write(0x3C0000, uint16_t(index));
        video_reg_write(0x3C0002, value);
    };
    auto random_word = [&](uint32_t index) -> uint16_t {
        if (index >= 0x7000 && index < 0x7500)
            return uint16_t(next(16) << 12 | next(4) << 10 | next(8));  // fix map
        if (index >= 0x7500 && index < 0x7600)
            return uint16_t(next(2) ? 0x0200 : next(2) ? 0xFF00 | next(4) : next(0x10000));
        if (index < 0x8000)
            return uint16_t(index & 1 ? next(0x10000) : next(16));  // tile word, attributes
        if (index < 0x8200) return uint16_t(next(0x1000));          // hs, vs
        if (index < 0x8400) {
            // Mostly one or two tiles tall, from raster line 1 to 24 down,
            // so on the top lines.
            uint32_t y_code = next(4) ? 512 - (1 + next(24)) : next(512);
            uint32_t size = next(4) ? 1 + next(2) : next(40);
            return uint16_t(y_code << 7 | (next(2) ? 0x40 : 0) | size);
        }
        return uint16_t(next(512) << 7);
    };
    auto random_index = [&]() -> uint32_t {
        uint32_t n = next(48);
        switch (next(6)) {
        case 4: return 0x7000 + next(40) * 32 + next(32);
        case 5: return 0x7500 + next(0x100);
        case 0: return n * 64 + (next(4) ? next(4) : next(64));
        case 1: return 0x8000 + n;
        case 2: return 0x8200 + n;
        default: return 0x8400 + n;
        }
    };
    for (int n = 0; n < 48; n++) {
        for (int w = 0; w < 64; w++) video.vram[n * 64 + w] = random_word(n * 64 + w);
        for (uint32_t table : {0x8000u, 0x8200u, 0x8400u})
            video.vram[table + n] = random_word(table + n);
    }
    video_cache_invalidate();
    const int lines[] = {0, 1, 2, 3, 17, 223};
    for (int step = 0; step < 2000; step++) {
        if (step == 0 || step == 1000) {
            // Cartridge fix tiles banked by scheme 2, then by scheme 1.
            decode(fix_rom.size(), step == 0 ? 2 : 1);
            fix_select_system(0);
        }
        if (next(50) == 0) fix_select_system(int32_t(next(2)));
        int writes = int(next(4));
        for (int w = 0; w < writes; w++) {
            uint32_t index = random_index();
            port_write(index, random_word(index));
        }
        if (next(8) == 0) video_vblank();
        int line = lines[next(6)];
        line_pixels kept = draw(line);
        if (step % 3 == 2) {
            video_cache_invalidate();
            line_pixels fresh = draw(line);
            for (int x = 0; x < 320; x++)
                ASSERT_EQ(kept[x], fresh[x]) << "step " << step << " line " << line << " x " << x;
        }
    }
}

TEST_P(Render, LinesOutsideTheScreenDrawNothing) {
    for (int line : {-1, 224, 1000}) {
        line_pixels got = draw(line);
        for (uint32_t pixel : got) ASSERT_EQ(pixel, 0xDEADBEEFu) << "line " << line;
    }
}

TEST_P(Render, NothingDrawnAfterFree) {
    place_sprite(0, 16, 1, 10);
    set_tile(0, 0, 5, 0x0100);
    gfx_free();
    line_pixels expected;
    expected.fill(backdrop);
    expect_line(2, expected);
}

}  // namespace
