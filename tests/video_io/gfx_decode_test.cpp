// Decode of sprite and fix graphics, the zoom table copy and the fix flags.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/video_io/doubles.h"
#include "tests/video_io/gfx_fixtures.h"
#include "video_io/video.h"

namespace {

class GfxDecode : public ::testing::Test {
protected:
    // 131072 bytes are the 4096 system fix tiles at 32 bytes each. Tests change this buffer before
    // calling decode().
    std::vector<uint8_t> sfix = std::vector<uint8_t>(131072, 0);
    std::vector<uint8_t> zoom = std::vector<uint8_t>(65536, 0);

    int32_t decode(const std::vector<uint8_t>& sprites, const std::vector<uint8_t>& fix,
                   int32_t bank_type = 0) {
        return gfx_decode(sprites.data(), sprites.size(), fix.data(), fix.size(), sfix.data(),
                          zoom.data(), bank_type);
    }
    // gfx is global, so its buffers are released after each test, also when an assertion ended it
    // early.
    void TearDown() override { gfx_free(); }
};

TEST_F(GfxDecode, SpriteTileCountRoundsUpToAPowerOfTwo) {
    struct size_case {
        uint64_t size;
        uint32_t mask;
    };
    // Only whole 128-byte tiles count, and the mask is the rounded count less one: 200 bytes hold
    // one tile, mask 0; five tiles round up to eight, mask 7; 16 MB is 131072 tiles, mask 0x1FFFF.
    const size_case cases[] = {
        {0, 0}, {128, 0}, {200, 0}, {3 * 128, 3}, {4 * 128, 3}, {5 * 128, 7}, {16u << 20, 0x1FFFF},
    };
    for (const size_case& c : cases) {
        std::vector<uint8_t> sprites(c.size, 0xFF);
        ASSERT_EQ(decode(sprites, {}), 0);
        EXPECT_EQ(gfx.sprite_tile_mask, c.mask) << c.size;
        uint64_t whole = c.size / 128;
        // Decoded tiles are all 15; the padding tiles are transparent.
        for (uint64_t t = 0; t <= c.mask; t++) {
            // With no sprite data at all there is still one tile, a transparent one, so masking a
            // tile number always gives a valid index.
            uint8_t expected = t < whole ? 15 : 0;
            EXPECT_EQ(gfx.sprite_tiles[t * 256], expected) << c.size << " tile " << t;
            EXPECT_EQ(gfx.sprite_tiles[t * 256 + 255], expected) << c.size << " tile " << t;
            // The 16 MB case stops after its first tile; the small sizes check every tile.
            if (c.mask > 8) break;
        }
    }
}

TEST_F(GfxDecode, SpriteBitOrder) {
    struct bit_case {
        int byte;
        uint8_t value;
        int x, y;
        uint8_t pixel;
    };
    // Within a row's four bytes the planes come in the order 0, 2, 1, 3, and bit 0 is the leftmost
    // pixel. Byte 125 is 64 + 4 * 15 + 1: left half, row 15, plane 2, so bit 4 gives value 4 at x
    // 4. Byte 38 is 4 * 9 + 2: right half, row 9, plane 1, so bit 6 gives value 2 at x 14.
    const bit_case cases[] = {
        {64, 0x01, 0, 0, 1},  // left half, plane 0
        {67, 0x80, 7, 0, 8},  // left half, plane 3, bit 7
        {66, 0x02, 1, 0, 2},  // plane 1
        {65, 0x04, 2, 0, 4},  // plane 2
        {0, 0x01, 8, 0, 1},   // right half
        {3, 0x80, 15, 0, 8}, {64 + 4 * 15 + 1, 0x10, 4, 15, 4}, {4 * 9 + 2, 0x40, 14, 9, 2},
    };
    for (const bit_case& c : cases) {
        std::vector<uint8_t> sprites(128, 0);
        sprites[c.byte] = c.value;
        ASSERT_EQ(decode(sprites, {}), 0);
        // All 256 pixels are compared, so a bit that also shows up in a second place fails too.
        for (int y = 0; y < 16; y++) {
            for (int x = 0; x < 16; x++) {
                uint8_t expected = (x == c.x && y == c.y) ? c.pixel : 0;
                ASSERT_EQ(gfx.sprite_tiles[y * 16 + x], expected)
                    << "byte " << c.byte << " pixel " << x << "," << y;
            }
        }
    }
}

TEST_F(GfxDecode, SpriteTilesFollowEachOther) {
    uint8_t a[16][16] = {}, b[16][16] = {};
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) {
            // Both patterns use all sixteen values and differ from each other, so swapped tiles,
            // rows or planes would show.
            a[y][x] = uint8_t((x + y) & 15);
            b[y][x] = uint8_t((x * 3 + y * 5) & 15);
        }
    std::vector<uint8_t> sprites = encode_sprite_tile(a);
    append(sprites, encode_sprite_tile(b));
    ASSERT_EQ(decode(sprites, {}), 0);
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) {
            ASSERT_EQ(gfx.sprite_tiles[y * 16 + x], a[y][x]);
            ASSERT_EQ(gfx.sprite_tiles[256 + y * 16 + x], b[y][x]);
        }
}

TEST_F(GfxDecode, FixBitOrder) {
    struct fix_case {
        int byte;
        uint8_t value;
        std::vector<std::pair<int, uint8_t>> pixels;  // offset y * 8 + x, value
    };
    // Column pairs start at bytes 16, 24, 0 and 8, plus the row, with the left pixel in the low
    // nibble. Byte 27 is 24 + 3: row 3, columns 2 and 3, so 0x5A gives 0xA and then 5.
    const fix_case cases[] = {
        {16, 0x21, {{0, 1}, {1, 2}}},
        {15, 0xF0, {{7 * 8 + 7, 15}}},
        {24 + 3, 0x5A, {{3 * 8 + 2, 0xA}, {3 * 8 + 3, 5}}},
        {2, 0x0C, {{2 * 8 + 4, 0xC}}},
        {8 + 6, 0x90, {{6 * 8 + 7, 9}}},
    };
    for (const fix_case& c : cases) {
        std::vector<uint8_t> fix(64, 0);
        // The same byte goes into tile 1 of the cartridge data but tile 0 of the system data, so
        // reading one source for the other is noticed.
        fix[32 + c.byte] = c.value;  // second tile
        // The system buffer belongs to the fixture and would otherwise keep the previous case's
        // byte.
        sfix.assign(131072, 0);
        sfix[c.byte] = c.value;  // first system tile
        ASSERT_EQ(decode({}, fix), 0);
        ASSERT_EQ(gfx.fix_tile_count, 2u);
        for (int i = 0; i < 64; i++) {
            uint8_t expected = 0;
            for (auto [offset, v] : c.pixels)
                if (offset == i) expected = v;
            EXPECT_EQ(gfx.fix_tiles[i], 0) << "byte " << c.byte;
            EXPECT_EQ(gfx.fix_tiles[64 + i], expected) << "byte " << c.byte << " pixel " << i;
            EXPECT_EQ(gfx.sfix_tiles[i], expected) << "byte " << c.byte << " pixel " << i;
        }
    }
}

TEST_F(GfxDecode, SystemFixUsesExactly4096Tiles) {
    sfix.assign(131072, 0x11);
    ASSERT_EQ(decode({}, {}), 0);
    // The last pixel of tile 4095. Each 0x11 byte holds two pixels of value 1.
    EXPECT_EQ(gfx.sfix_tiles[4095 * 64 + 63], 1);
    EXPECT_EQ(gfx.fix_tile_count, 0u);
    // Even with no cartridge tiles the pointer is valid, while the count stays 0.
    EXPECT_NE(gfx.fix_tiles, nullptr);
}

TEST_F(GfxDecode, FixTileCountIgnoresARemainder) {
    // 191 bytes, one short of a sixth tile.
    ASSERT_EQ(decode({}, std::vector<uint8_t>(32 * 5 + 31, 0)), 0);
    EXPECT_EQ(gfx.fix_tile_count, 5u);
}

TEST_F(GfxDecode, FixBankingNeedsASizeOver128KAndAType) {
    struct bank_case {
        uint64_t size;
        int32_t type;
        int32_t banking;
    };
    // The limit is on bytes, not tiles: 0x20001 still holds just 4096 whole tiles, yet it turns
    // banking on when the type is not 0.
    const bank_case cases[] = {
        {0x20000, 1, 0}, {0x20000, 2, 0}, {0x20001, 0, 0}, {0x20001, 1, 1},
        {0x20001, 2, 1}, {0x20001, 3, 1}, {0x80000, 2, 1},
    };
    for (const bank_case& c : cases) {
        ASSERT_EQ(decode({}, std::vector<uint8_t>(c.size, 0), c.type), 0);
        EXPECT_EQ(gfx.fix_banking, c.banking) << c.size << " type " << c.type;
        // The type is stored as given even when banking stays off.
        EXPECT_EQ(gfx.fix_bank_type, c.type);
    }
}

TEST_F(GfxDecode, CopiesZoomTableAndBlanksThePalette) {
    // The step of 7 makes neighbouring entries differ, so a shifted copy would not compare equal.
    for (size_t i = 0; i < zoom.size(); i++) zoom[i] = uint8_t(i * 7);
    // Two entries get other values first, one of them the last, so the check below proves that
    // decoding rewrites the palette.
    palette.palette_rgb[5] = 0x12345678;
    palette.palette_rgb[8191] = 0;
    ASSERT_EQ(decode({}, {}), 0);
    EXPECT_EQ(0, std::memcmp(gfx.zoom_table, zoom.data(), 65536));
    for (uint32_t c : palette.palette_rgb) ASSERT_EQ(c, 0xFF040404u);
}

TEST_F(GfxDecode, FixSourceSelector) {
    EXPECT_EQ(gfx.fix_source, 1);  // the system's at load
    fix_select_system(0);
    EXPECT_EQ(gfx.fix_source, 0);
    // gfx outlives the fixture, so the test ends with the selector back at the value it expects at
    // its start.
    fix_select_system(1);
    EXPECT_EQ(gfx.fix_source, 1);
}

TEST_F(GfxDecode, FreeReleasesEveryBuffer) {
    ASSERT_EQ(decode(std::vector<uint8_t>(128, 1), std::vector<uint8_t>(32, 1)), 0);
    // TearDown calls gfx_free again, so freeing must also work when the buffers are already gone.
    gfx_free();
    EXPECT_EQ(gfx.sprite_tiles, nullptr);
    EXPECT_EQ(gfx.fix_tiles, nullptr);
    EXPECT_EQ(gfx.sfix_tiles, nullptr);
}

// A sprite ROM size whose tiles cannot be held ends set-up cleanly: the
// message, a failure result and nothing left allocated.
TEST_F(GfxDecode, UnallocatableTileBufferIsReported) {
    // 2^45 bytes are 2^38 tiles, or 2^46 bytes decoded at 256 a tile. UINT64_MAX holds 2^57 - 1
    // whole tiles, which round up to 2^57 and would need 2^65 bytes, more than 64 bits can
    // express.
    const uint64_t sizes[] = {uint64_t(1) << 45, UINT64_MAX};
    for (uint64_t size : sizes) {
        // A good decode first leaves buffers in place, so the null checks below also cover those
        // of the earlier set.
        ASSERT_EQ(decode(std::vector<uint8_t>(128, 1), {}), 0);
        // Only one byte stands behind the huge size, so the failure has to come before the sprite
        // data is read.
        uint8_t dummy = 0;
        testing::internal::CaptureStderr();
        int32_t result = gfx_decode(&dummy, size, nullptr, 0, sfix.data(), zoom.data(), 0);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(result, -1) << size;
        EXPECT_EQ(err, "error: out of memory\n");
        EXPECT_EQ(gfx.sprite_tiles, nullptr);
        EXPECT_EQ(gfx.fix_tiles, nullptr);
        EXPECT_EQ(gfx.sfix_tiles, nullptr);
    }
}

}  // namespace
