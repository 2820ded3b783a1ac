// The packer's layouts, checked by undoing them the way the loader does.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <vector>

#include "testcart/host/rom_pack.h"

namespace {

TEST(TestcartRomPack, ProgramRomExchangesHalvesAndSwapsPairs) {
    const uint8_t start[] = {0x4E, 0x71, 0x12, 0x34, 0x56};
    // Four bytes past 0x100000, so the image reaches just into its second megabyte and both halves
    // of the packed file get real data. The rest of that megabyte is left for the packer to fill.
    std::vector<uint8_t> image(0x100004, 0x00);
    std::copy(std::begin(start), std::end(start), image.begin());
    image[0x100000] = 0xAB;
    image[0x100001] = 0xCD;
    std::vector<uint8_t> rom;
    ASSERT_TRUE(pack_program_rom(image, rom));
    ASSERT_EQ(rom.size(), 0x200000u);
    // The image's second megabyte is the file's first, bytes swapped.
    EXPECT_EQ(rom[0], 0xCD);
    EXPECT_EQ(rom[1], 0xAB);
    EXPECT_EQ(rom[4], 0xFF) << "padding";
    EXPECT_EQ(rom[0x100000], 0x71);
    EXPECT_EQ(rom[0x100001], 0x4E);
    // Image byte 5 is the vector's zero fill, not padding, so it must come out as 0x00; 0x56 from
    // image byte 4 lands one higher.
    EXPECT_EQ(rom[0x100004], 0x00);
    EXPECT_EQ(rom[0x100005], 0x56);
}

TEST(TestcartRomPack, SystemRomSwapsPairsAndPads) {
    std::vector<uint8_t> image = {0x00, 0x10, 0xF3, 0x00, 0x77};
    std::vector<uint8_t> rom;
    ASSERT_TRUE(pack_system_rom(image, rom));
    ASSERT_EQ(rom.size(), 0x20000u);
    EXPECT_EQ(rom[0], 0x10);
    EXPECT_EQ(rom[1], 0x00);
    // The image has an odd length, so 0x77 at offset 4 pairs with the pad byte at 5 and the two
    // trade places.
    EXPECT_EQ(rom[4], 0xFF);
    EXPECT_EQ(rom[5], 0x77);
}

TEST(TestcartRomPack, OversizedImagesAreRejectedAndLeaveTheOutputAlone) {
    std::vector<uint8_t> rom = {1, 2, 3};
    EXPECT_FALSE(pack_program_rom(std::vector<uint8_t>(0x200001), rom));
    EXPECT_FALSE(pack_system_rom(std::vector<uint8_t>(0x20001), rom));
    EXPECT_FALSE(pad_rom(std::vector<uint8_t>(10), 9, rom));
    EXPECT_EQ(rom, (std::vector<uint8_t>{1, 2, 3}));
    // A length equal to the limit is accepted; only longer images fail.
    ASSERT_TRUE(pad_rom(std::vector<uint8_t>(9, 0x3C), 9, rom));
    EXPECT_EQ(rom, std::vector<uint8_t>(9, 0x3C));
}

}  // namespace
