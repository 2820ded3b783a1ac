// Palette RAM, its banks and the conversion to host colours.
#include <gtest/gtest.h>

#include <cstdint>

#include "tests/video_io/doubles.h"
#include "video_io/video.h"

namespace {

// Checks that a 16-bit palette word converts to the right opaque host colour, and that palette RAM
// and its converted copy stay in step. Writes go through palette_write, and the tests then compare
// palette_ram, palette_rgb and mirrored reads. The selected bank is global, so the fixture returns
// it to 0 around each test.
TEST(PaletteConvert, ColourTable) {
    struct colour_case {
        uint16_t word;
        uint32_t rgb;
    };
    // The values fit a six-bit level per channel: four colour bits, one of bits 14 to 12 for red,
    // green and blue, then the inverse of bit 15. The level is scaled by 255/63 and truncated:
    // 0x0F00 has red level 61, giving 246 or 0xF6.
    const colour_case cases[] = {
        {0x0000, 0xFF040404}, {0x7FFF, 0xFFFFFFFF}, {0x8000, 0xFF000000}, {0xFFFF, 0xFFFAFAFA},
        {0x0F00, 0xFFF60404}, {0x4F00, 0xFFFF0404}, {0x8F00, 0xFFF20000}, {0x0001, 0xFF040414},
        {0x7000, 0xFF0C0C0C}, {0x00F0, 0xFF04F604}, {0x2000, 0xFF040C04}, {0x1000, 0xFF04040C},
        {0x8555, 0xFF505050},
    };
    for (const colour_case& c : cases)
        EXPECT_EQ(palette_convert(c.word), c.rgb) << std::hex << c.word;
}

class Palette : public ::testing::Test {
protected:
    void SetUp() override {
        reset_doubles();
        palette_select_bank(0);
    }
    void TearDown() override { palette_select_bank(0); }
};

TEST_F(Palette, AddressesRepeatEveryEightKilobytes) {
    palette_write(0x400000, 0x1234);
    EXPECT_EQ(palette.palette_ram[0], 0x1234);
    EXPECT_EQ(palette.palette_rgb[0], palette_convert(0x1234));
    EXPECT_EQ(palette_read(0x402000), 0x1234);
    EXPECT_EQ(palette_read(0x7FE000), 0x1234);
    palette_write(0x402000, 0x0F00);
    EXPECT_EQ(palette_read(0x400000), 0x0F00);
    // The last word of the window: byte offset 0x1FFE is entry 4095.
    palette_write(0x401FFE, 0x4321);
    EXPECT_EQ(palette.palette_ram[4095], 0x4321);
    EXPECT_EQ(palette.palette_rgb[4095], palette_convert(0x4321));
}

TEST_F(Palette, BanksAreSeparateAndSelectedByBitZero) {
    palette_write(0x400010, 0x1111);
    palette_select_bank(1);
    EXPECT_EQ(palette.palette_bank, 1);
    // Bank 1 still holds 0 here, so the first write reached bank 0 alone.
    EXPECT_EQ(palette_read(0x400010), 0);
    palette_write(0x400010, 0x2222);
    // Bank 1 starts at entry 4096, and byte offset 0x10 is word 8.
    EXPECT_EQ(palette.palette_ram[4096 + 8], 0x2222);
    EXPECT_EQ(palette.palette_rgb[4096 + 8], palette_convert(0x2222));
    palette_select_bank(0);
    EXPECT_EQ(palette_read(0x400010), 0x1111);
    palette_select_bank(2);
    EXPECT_EQ(palette.palette_bank, 0);
    palette_select_bank(3);
    EXPECT_EQ(palette.palette_bank, 1);
    EXPECT_EQ(palette_read(0x400010), 0x2222);
}

}  // namespace
