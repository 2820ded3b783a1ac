// The built ROM set, read back the way the machine reads it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "testcart/host/font.h"
#include "testcart/m68k/common/tiles.h"

namespace {

std::vector<uint8_t> read_rom(const std::string& name) {
    std::vector<uint8_t> data;
    std::string path = std::string(TESTCART_ROM_DIR) + "/" + name;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return data;
    uint8_t buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        data.insert(data.end(), buffer, buffer + n);
    std::fclose(f);
    return data;
}

uint16_t be16(const std::vector<uint8_t>& m, uint32_t a) { return uint16_t(m[a] << 8 | m[a + 1]); }
uint32_t be32(const std::vector<uint8_t>& m, uint32_t a) {
    return uint32_t(be16(m, a)) << 16 | be16(m, a + 2);
}

// The 68000's view of the program ROM: the file's second megabyte first,
// each half with its byte pairs exchanged.
std::vector<uint8_t> program_image() {
    std::vector<uint8_t> file = read_rom("417-p1.p1"), image;
    if (file.size() != 0x200000) return image;
    image.resize(0x200000);
    for (uint32_t i = 0; i < 0x100000; i++) {
        image[i ^ 1] = file[0x100000 + i];
        image[0x100000 + (i ^ 1)] = file[i];
    }
    return image;
}

std::vector<uint8_t> system_image() {
    std::vector<uint8_t> file = read_rom("sp-s2.sp1");
    for (size_t i = 0; i + 1 < file.size() && i < 0x20000; i += 2) std::swap(file[i], file[i + 1]);
    return file;
}

struct expected_file {
    const char* name;
    size_t size;
};

TEST(TestcartRomSet, EveryFileHasItsSize) {
    static const expected_file files[] = {
        {"sp-s2.sp1", 0x20000},  {"sfix.sfix", 0x20000},  {"sm1.sm1", 0x20000},
        {"000-lo.lo", 0x10000},  {"417-p1.p1", 0x200000}, {"417-c1.c1", 0x400000},
        {"417-c2.c2", 0x400000}, {"417-c3.c3", 0x400000}, {"417-c4.c4", 0x400000},
        {"417-s1.s1", 0x20000},  {"417-m1.m1", 0x20000},  {"417-v1.v1", 0x100000},
        {"417-v2.v2", 0x100000},
    };
    for (const expected_file& f : files) EXPECT_EQ(read_rom(f.name).size(), f.size) << f.name;
}

TEST(TestcartRomSet, CartridgeHeaderAsTheLoaderBuildsIt) {
    std::vector<uint8_t> image = program_image();
    ASSERT_EQ(image.size(), 0x200000u);
    EXPECT_EQ(std::string(image.begin() + 0x100, image.begin() + 0x107), "NEO-GEO");
    EXPECT_EQ(be32(image, 0x10A), 0x200000u) << "program ROM size in the header";
    for (uint32_t at : {0x122u, 0x128u, 0x12Eu, 0x134u}) {
        EXPECT_EQ(be16(image, at), 0x4EF9) << "JMP (xxx).L at " << std::hex << at;
        uint32_t target = be32(image, at + 2);
        EXPECT_LT(target, 0x100000u) << std::hex << at;
        EXPECT_EQ(target & 1, 0u);
    }
    // The entry starts by masking interrupts: MOVE #imm,SR with 0x2700.
    uint32_t entry = be32(image, 0x124);
    EXPECT_EQ(be16(image, entry), 0x46FC);
    EXPECT_EQ(be16(image, entry + 2), 0x2700);
}

TEST(TestcartRomSet, CartridgeVectorsPointIntoItsCode) {
    std::vector<uint8_t> image = program_image();
    ASSERT_EQ(image.size(), 0x200000u);
    EXPECT_EQ(be32(image, 0), 0x10F300u);
    // Reset, VBLANK (level 1), raster timer (level 2), reset request (level 3).
    for (uint32_t vector : {1u, 25u, 26u, 27u}) {
        uint32_t target = be32(image, vector * 4);
        EXPECT_GE(target, 0x200u) << vector;
        EXPECT_LT(target, 0x100000u) << vector;
        EXPECT_EQ(target & 1, 0u) << vector;
        EXPECT_NE(be16(image, target), 0xFFFF) << vector;
    }
}

TEST(TestcartRomSet, BankWindowHoldsCode) {
    // The second megabyte, seen at 0x200000, holds routines the game calls.
    std::vector<uint8_t> image = program_image();
    ASSERT_EQ(image.size(), 0x200000u);
    size_t used = 0;
    for (uint32_t i = 0x100000; i < 0x110000; i++) used += image[i] != 0xFF;
    EXPECT_GT(used, 64u);
}

TEST(TestcartRomSet, SystemVectorsAndServiceTable) {
    std::vector<uint8_t> rom = system_image();
    ASSERT_EQ(rom.size(), 0x20000u);
    EXPECT_EQ(be32(rom, 0), 0x10F300u);
    for (uint32_t vector : {1u, 25u, 26u, 27u}) {
        uint32_t target = be32(rom, vector * 4);
        EXPECT_GE(target, 0xC00000u) << vector;
        EXPECT_LT(target, 0xC20000u) << vector;
        EXPECT_EQ(target & 1, 0u) << vector;
    }
    uint32_t reset_pc = be32(rom, 4) - 0xC00000;
    EXPECT_EQ(be16(rom, reset_pc), 0x46FC) << "reset code masks interrupts first";
    // JMP (xxx).L every 6 bytes from 0xC00402, each into the system ROM.
    int entries = 0;
    for (uint32_t at = 0x402; be16(rom, at) == 0x4EF9; at += 6, entries++) {
        uint32_t target = be32(rom, at + 2);
        EXPECT_GE(target, 0xC00500u);
        EXPECT_LT(target, 0xC20000u);
        EXPECT_EQ(target & 1, 0u);
    }
    EXPECT_GE(entries, 9);
}

// Fix tiles: four bytes a row, pixel pairs (0,1) (2,3) (4,5) (6,7) at
// offsets 16, 24, 0 and 8 plus the row, left pixel in the low nibble.
int fix_pixel(const std::vector<uint8_t>& rom, uint32_t tile, int x, int y) {
    static const int base[4] = {16, 24, 0, 8};
    uint8_t b = rom[tile * 32 + uint32_t(base[x / 2] + y)];
    return (x & 1) ? b >> 4 : b & 15;
}

TEST(TestcartRomSet, FixRomsHoldTheFontAndABlankTileZero) {
    for (const char* name : {"sfix.sfix", "417-s1.s1"}) {
        std::vector<uint8_t> rom = read_rom(name);
        ASSERT_EQ(rom.size(), 0x20000u) << name;
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 8; x++) {
                EXPECT_EQ(fix_pixel(rom, 0, x, y), 0) << name;
                EXPECT_EQ(fix_pixel(rom, FIX_BLANK, x, y), 0) << name;
            }
        // Every set cell of a glyph shows colour 1 one pixel in from the left.
        for (int c : {'A', 'Q', '0', '7', ':'}) {
            const uint8_t* glyph = font_glyph(c);
            for (int y = 0; y < 7; y++)
                for (int x = 0; x < 5; x++)
                    if (glyph[y] & (0x10 >> x)) {
                        EXPECT_EQ(fix_pixel(rom, uint32_t(c), x + 1, y), 1)
                            << name << " " << char(c);
                    }
        }
        for (int c = 1; c < 16; c++)
            EXPECT_EQ(fix_pixel(rom, FIX_BLOCK + uint32_t(c), 3, 5), c) << name;
    }
    EXPECT_NE(read_rom("sfix.sfix"), read_rom("417-s1.s1"))
        << "the two fix layers must look different";
}

// Sprite tiles in the interleaved image of a pair: the left 8 pixels of row y
// in bytes 64 + 4y .. 67 + 4y, the right 8 in 4y .. 4y + 3; planes 0 and 1
// from the first file of the pair, 2 and 3 from the second.
int sprite_pixel(const std::vector<uint8_t>& first, const std::vector<uint8_t>& second,
                 uint32_t tile, int x, int y) {
    uint32_t offset =
        tile * 128 + uint32_t(x < 8 ? 64 : 0) + uint32_t(4 * y);  // interleaved offset
    uint32_t k = uint32_t(x & 7);
    uint8_t b0 = first[offset / 2], b2 = first[offset / 2 + 1];
    uint8_t b1 = second[offset / 2], b3 = second[offset / 2 + 1];
    return ((b0 >> k) & 1) | ((b2 >> k) & 1) << 1 | ((b1 >> k) & 1) << 2 | ((b3 >> k) & 1) << 3;
}

TEST(TestcartRomSet, SpriteTilesDecode) {
    std::vector<uint8_t> c1 = read_rom("417-c1.c1"), c2 = read_rom("417-c2.c2");
    std::vector<uint8_t> c3 = read_rom("417-c3.c3"), c4 = read_rom("417-c4.c4");
    ASSERT_EQ(c1.size(), 0x400000u);
    ASSERT_EQ(c3.size(), 0x400000u);
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) {
            EXPECT_EQ(sprite_pixel(c1, c2, TILE_EMPTY, x, y), 0);
            EXPECT_EQ(sprite_pixel(c1, c2, TILE_SOLID, x, y), 1);
            EXPECT_EQ(sprite_pixel(c1, c2, TILE_STRIPE, x, y), x);
        }
    // The ball is round: corners clear, centre set.
    EXPECT_EQ(sprite_pixel(c1, c2, TILE_BALL, 0, 0), 0);
    EXPECT_NE(sprite_pixel(c1, c2, TILE_BALL, 15, 15), 0);
    EXPECT_NE(sprite_pixel(c1, c2, TILE_BALL + 3, 0, 0), 0);
    // Animation frames differ from each other.
    for (uint32_t f = 1; f < 8; f++) {
        int differ = 0;
        for (int y = 0; y < 16; y++)
            for (int x = 0; x < 16; x++)
                differ += sprite_pixel(c1, c2, TILE_ANIM8 + f, x, y) !=
                          sprite_pixel(c1, c2, TILE_ANIM8, x, y);
        EXPECT_GT(differ, 0) << f;
    }
    // The arrow is not symmetric under either flip.
    int h = 0, v = 0;
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) {
            h += sprite_pixel(c1, c2, TILE_ARROW, x, y) !=
                 sprite_pixel(c1, c2, TILE_ARROW, 15 - x, y);
            v += sprite_pixel(c1, c2, TILE_ARROW, x, y) !=
                 sprite_pixel(c1, c2, TILE_ARROW, x, 15 - y);
        }
    EXPECT_GT(h, 0);
    EXPECT_GT(v, 0);
    // Markers in the second pair: the frame of the high tile, the last tile.
    const uint32_t second_pair_base = 0x10000;
    EXPECT_EQ(sprite_pixel(c3, c4, TILE_HIGH - second_pair_base, 0, 0), 2);
    EXPECT_EQ(sprite_pixel(c3, c4, TILE_LAST - second_pair_base, 1, 0), 3);
    EXPECT_EQ(sprite_pixel(c3, c4, TILE_LAST - second_pair_base, 0, 0), 0);
}

TEST(TestcartRomSet, ZoomTableShrinksEvenly) {
    std::vector<uint8_t> lo = read_rom("000-lo.lo");
    ASSERT_EQ(lo.size(), 0x10000u);
    for (int line = 0; line < 256; line++)
        EXPECT_EQ(lo[0xFF00 + size_t(line)], line) << "full size is the identity";
    for (int vs = 0; vs < 256; vs++) {
        EXPECT_EQ(lo[size_t(vs) * 256], 0) << vs;
        for (int line = 1; line <= vs; line++)
            EXPECT_GT(lo[size_t(vs) * 256 + size_t(line)], lo[size_t(vs) * 256 + size_t(line) - 1]);
    }
    EXPECT_EQ(lo[0x7F01], 2) << "half size skips every other line";
}

TEST(TestcartRomSet, SoundProgramsHaveTheirEntryPoints) {
    for (const char* name : {"sm1.sm1", "417-m1.m1"}) {
        std::vector<uint8_t> rom = read_rom(name);
        ASSERT_EQ(rom.size(), 0x20000u) << name;
        EXPECT_EQ(rom[0x0000], 0xF3) << name << ": DI at reset";
        EXPECT_EQ(rom[0x0038], 0xF5) << name << ": PUSH AF at the interrupt";
        EXPECT_EQ(rom[0x0066], 0xF5) << name << ": PUSH AF at the NMI";
    }
    // The tune sits in bank 4 of the cartridge's sound ROM.
    std::vector<uint8_t> m1 = read_rom("417-m1.m1");
    ASSERT_EQ(m1.size(), 0x20000u);
    EXPECT_NE(m1[0x10005], 0) << "first row of the tune has a length";
}

}  // namespace
