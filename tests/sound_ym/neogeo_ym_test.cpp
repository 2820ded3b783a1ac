// neogeo_ym: ADPCM regions laid end to end, the five entry points and the
// mix's clamping.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "sound/neogeo_ym.h"

namespace {

// Regions whose bytes tell where they come from: region r, offset a gives
// (r * 0x40 + a * 7) & 0xFF.
struct regions {
    // data owns the bytes and pointers aims into it, so a copy of this struct would still point at
    // the original's buffers.
    std::vector<std::vector<uint8_t>> data;
    std::vector<const uint8_t*> pointers;
    std::vector<uint64_t> sizes;

    explicit regions(std::vector<uint64_t> region_sizes) {
        for (size_t r = 0; r < region_sizes.size(); r++) {
            std::vector<uint8_t> d(region_sizes[r]);
            for (size_t a = 0; a < d.size(); a++) d[a] = static_cast<uint8_t>(r * 0x40 + a * 7);
            data.push_back(std::move(d));
        }
        for (auto& d : data) {
            pointers.push_back(d.data());
            sizes.push_back(d.size());
        }
    }
    void setup(int32_t count) { ym_setup(pointers.data(), sizes.data(), count); }
    // Repeats the constructor's formula, so expected values need no second table. The two sides of
    // a border differ: region 0 at 0x1FFFFF gives 0xF9, region 1 at 0 gives 0x40.
    static uint8_t byte(uint32_t region, uint64_t offset) {
        return static_cast<uint8_t>(region * 0x40 + offset * 7);
    }
};

TEST(NeogeoYm, without_set_up_everything_is_quiet) {
    if (ym_instance) GTEST_SKIP() << "another test in this process has already set the chip up";
    ym_write(0, 0x07);
    ym_write(1, 0x3E);
    ym_reset();
    EXPECT_EQ(ym_read(0), 0);
    EXPECT_EQ(ym_read(2), 0);
    // The frames start out non-zero, so the zeros found below must have been written by ym_render.
    std::vector<stereo_frame> out(16, stereo_frame{123, -123});
    ym_render(out.data(), out.size());
    for (const auto& f : out) {
        EXPECT_EQ(f.left, 0);
        EXPECT_EQ(f.right, 0);
    }
    EXPECT_EQ(ym_instance, nullptr);
}

TEST(NeogeoYm, regions_are_laid_end_to_end) {
    regions r({0x200000, 0x100000});
    r.setup(2);
    ASSERT_NE(ym_instance, nullptr);
    // Classes 1 and 2 read the same joined space: 0x200000 is the size of region 0 and so the
    // first byte of region 1, and 0x300000 is one past the end. Classes 0 and 3 must give 0 even
    // at addresses where the regions hold a non-zero byte.
    const struct {
        uint32_t access_class, address;
        int expected;  // -1: no byte, 0 is returned
        uint32_t region;
        uint64_t offset;
    } cases[] = {
        {1, 0x000000, 1, 0, 0},    {1, 0x1FFFFF, 1, 0, 0x1FFFFF}, {1, 0x200000, 1, 1, 0},
        {2, 0x200000, 1, 1, 0},    {2, 0x2FFFFF, 1, 1, 0xFFFFF},  {1, 0x300000, -1, 0, 0},
        {2, 0xFFFFFFFF, -1, 0, 0}, {0, 0x000010, -1, 0, 0},       {3, 0x000010, -1, 0, 0},
        {0, 0x200001, -1, 0, 0},   {3, 0x1FFFFF, -1, 0, 0},
    };
    for (const auto& c : cases) {
        uint8_t want = c.expected < 0 ? 0 : regions::byte(c.region, c.offset);
        EXPECT_EQ(ym_instance->on_external_read(c.access_class, c.address), want)
            << "class " << c.access_class << " address " << std::hex << c.address;
    }
    // Sanity of the fixture: the tested bytes are not all zero.
    EXPECT_NE(ym_instance->on_external_read(1, 0x1FFFFF), 0);
}

TEST(NeogeoYm, region_count_above_eight_uses_the_first_eight_and_zero_or_less_none) {
    regions r({16, 16, 16, 16, 16, 16, 16, 16, 16});
    r.setup(9);
    EXPECT_EQ(ym_instance->region_count, 8);
    for (uint32_t region = 0; region < 8; region++)
        EXPECT_EQ(ym_instance->on_external_read(1, region * 16 + 3), regions::byte(region, 3));
    // The ninth region holds 0x15 at offset 3 (8 * 0x40 + 21, cut to 8 bits), so a 0 here cannot
    // be its data.
    EXPECT_EQ(ym_instance->on_external_read(1, 8 * 16 + 3), 0) << "the ninth region is not used";

    for (int32_t count : {0, -1}) {
        r.setup(count);
        // Address 0 held 0 before as well; 5 and 100 held 0x23 and 0x9C, so they are the ones that
        // would show regions left over from the last set-up.
        for (uint32_t a : {0u, 5u, 100u})
            EXPECT_EQ(ym_instance->on_external_read(1, a), 0) << "count " << count;
    }
    // A second set-up keeps the object and replaces the regions.
    neogeo_ym* before = ym_instance;
    regions other({4});
    other.setup(1);
    EXPECT_EQ(ym_instance, before);
    EXPECT_EQ(ym_instance->on_external_read(2, 1), regions::byte(0, 1));
    EXPECT_EQ(ym_instance->on_external_read(2, 4), 0);
}

TEST(NeogeoYm, mix_adds_the_ssg_to_both_sides_and_clamps_to_16_bits) {
    // The SSG is added before the clamp, not after. With left -40000 and ssg 16383 the sum is
    // -23617; clamping left to -32768 first would give -16385. The INT32 rows need a sum wider
    // than 32 bits, or INT32_MAX + 1 would come out at the negative limit.
    const struct {
        int32_t left, right, ssg;
        int16_t out_left, out_right;
    } cases[] = {
        {30000, 0, 5000, 32767, 5000},
        {0, -30000, -5000, -5000, -32768},
        {100, -200, 300, 400, 100},
        {32767, -32768, 0, 32767, -32768},
        {32768, -32769, 0, 32767, -32768},
        {2000000, -2000000, 1, 32767, -32768},
        {-40000, 40000, 16383, -23617, 32767},
        {0, 0, 0, 0, 0},
        // Sums beyond 32 bits still clamp to their own side.
        {INT32_MAX, INT32_MIN, 1, 32767, -32768},
        {INT32_MAX, INT32_MIN, -1, 32767, -32768},
        {INT32_MAX, INT32_MAX, INT32_MAX, 32767, 32767},
        {INT32_MIN, INT32_MIN, INT32_MIN, -32768, -32768},
    };
    for (const auto& c : cases) {
        stereo_frame f = ym_mix(c.left, c.right, c.ssg);
        EXPECT_EQ(f.left, c.out_left) << c.left << " + " << c.ssg;
        EXPECT_EQ(f.right, c.out_right) << c.right << " + " << c.ssg;
    }
}

// The even port takes the register number and the odd port after it the value: part 0 uses ports 0
// and 1, part 1 uses ports 2 and 3. The order matters, as the value goes to the register selected
// last.
void ym_reg(uint32_t part, uint8_t reg, uint8_t value) {
    ym_write(static_cast<int32_t>(part * 2), reg);
    ym_write(static_cast<int32_t>(part * 2 + 1), value);
}

TEST(NeogeoYm, render_clamps_the_chips_loudest_output) {
    // Four FM channels of four in-phase carriers at full level plus the
    // SSG's three channels as constants overflow the positive side; then,
    // the SSG silent, the sine's negative half plus ADPCM-B driven to its
    // lowest overflows the negative side.
    std::vector<uint8_t> falling(0x100, 0xFF);
    const uint8_t* p = falling.data();
    uint64_t size = falling.size();
    ym_setup(&p, &size, 1);
    for (uint32_t ch = 0; ch < 6; ch++) {
        // The YM2610 has no FM output on the first channel of either part, which leaves 1, 2, 4
        // and 5.
        if (ch == 0 || ch == 3) continue;
        uint32_t part = ch / 3;
        uint8_t off = static_cast<uint8_t>(ch % 3);
        // The four operators of a channel sit 4 registers apart. No attenuation, the fastest
        // attack and a sustain level of 0 bring each to full level and keep it there.
        for (uint8_t slot : {0, 4, 8, 12}) {
            ym_reg(part, static_cast<uint8_t>(0x30 + slot + off), 0x01);
            ym_reg(part, static_cast<uint8_t>(0x40 + slot + off), 0x00);
            ym_reg(part, static_cast<uint8_t>(0x50 + slot + off), 0x1F);
            ym_reg(part, static_cast<uint8_t>(0x80 + slot + off), 0x0F);
        }
        // Algorithm 7 makes all four operators carriers, so their outputs add up instead of
        // modulating one another.
        ym_reg(part, static_cast<uint8_t>(0xB0 + off), 0x07);
        ym_reg(part, static_cast<uint8_t>(0xB4 + off), 0xC0);
        // The high pitch bits go first: the chip holds them until the low byte is written to 0xA0.
        ym_reg(part, static_cast<uint8_t>(0xA4 + off), 0x0A);
        ym_reg(part, static_cast<uint8_t>(0xA0 + off), 0x00);
        // The key-on code skips 3, so part 1 starts at 4: channel 4 is part 1, offset 1, and is
        // keyed with 0xF5.
        ym_reg(0, 0x28, static_cast<uint8_t>(0xF0 | (part * 4 + off)));
    }
    // With tone and noise both off in the mixer, an SSG channel puts out its volume as a steady
    // level.
    ym_reg(0, 0x07, 0x3F);
    for (uint8_t c = 0; c < 3; c++) ym_reg(0, static_cast<uint8_t>(0x08 + c), 0x0F);
    std::vector<stereo_frame> out(4000);
    ym_render(out.data(), out.size());
    int high = 0;
    for (const auto& f : out) high += f.left == 32767 && f.right == 32767;
    EXPECT_GT(high, 100);

    for (uint8_t c = 0; c < 3; c++) ym_reg(0, static_cast<uint8_t>(0x08 + c), 0x00);
    // Code 15 is the largest downward step, so the 0xFF bytes push ADPCM-B to its lower limit.
    // Rate, level and panning are set before 0x10 starts playback, with repeat on.
    ym_reg(0, 0x1A, 0x40);
    ym_reg(0, 0x1B, 0xFF);
    ym_reg(0, 0x11, 0xC0);
    ym_reg(0, 0x10, 0x90);
    ym_render(out.data(), out.size());
    int low = 0;
    for (const auto& f : out) low += f.left == -32768 && f.right == -32768;
    EXPECT_GT(low, 100);
}

TEST(NeogeoYm, chip_status_never_shows_a_timer_flag) {
    regions r({0x100});
    r.setup(1);
    // Both timers get their shortest periods and are started with their flags enabled, so they
    // would expire many times within the 50000 frames. Their flags are the two low status bits.
    ym_reg(0, 0x24, 0xFF);
    ym_reg(0, 0x25, 0x03);
    ym_reg(0, 0x26, 0xFF);
    ym_reg(0, 0x27, 0x0F);
    std::vector<stereo_frame> out(50000);
    ym_render(out.data(), out.size());
    EXPECT_EQ(ym_read(0) & 3, 0);
}

TEST(NeogeoYm, end_flags_read_through_port_2_and_reset_silences) {
    regions r({0x100});
    r.setup(1);
    ym_reg(1, 0x01, 0x3F);
    ym_reg(1, 0x08, 0xDF);
    ym_reg(1, 0x00, 0x01);  // channel 0 plays block 0
    // A block of 256 bytes holds 512 codes, and ADPCM-A moves on one sample every 3 output frames.
    // 512 * 3 frames reach the end of the sample and the 10 more leave room for the flag to be
    // set.
    std::vector<stereo_frame> out(512 * 3 + 10);
    ym_render(out.data(), out.size());
    EXPECT_EQ(ym_read(2), 0x01);
    bool sounded = false;
    for (const auto& f : out) sounded |= f.left != 0;
    EXPECT_TRUE(sounded);

    // Channel 0 and an SSG tone are both sounding when the reset arrives, so the silence
    // afterwards is the work of the reset and not of a sample that had run out.
    ym_reg(1, 0x00, 0x01);
    ym_reg(0, 0x07, 0x3E);
    ym_reg(0, 0x08, 0x0F);
    ym_render(out.data(), 100);
    ym_reset();
    EXPECT_EQ(ym_read(2), 0x00);
    ym_render(out.data(), out.size());
    for (const auto& f : out) {
        ASSERT_EQ(f.left, 0);
        ASSERT_EQ(f.right, 0);
    }
}

}  // namespace
