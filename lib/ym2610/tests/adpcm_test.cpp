// ADPCM-A and ADPCM-B: decoding against the published step-adaptation
// algorithms, playback rate, addresses, levels, pan, end flags and their
// flag register.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "lib/ym2610/tests/ym_test_support.h"

namespace {

// ---- reference decoders ----

// ADPCM-A: 49 step sizes; each nibble moves the 12-bit accumulator by
// (2 * magnitude + 1) * step / 8 (sign in bit 3, rounded down) and the step
// index by -1, -1, -1, -1, +2, +5, +7, +9; the accumulator wraps at 12 bits.
std::vector<int> reference_adpcm_a(const std::vector<uint8_t>& bytes) {
    static const int steps[49] = {
        16,  17,  19,  21,  23,  25,  28,  31,  34,  37,  41,   45,   50,   55,   60,  66,  73,
        80,  88,  97,  107, 118, 130, 143, 157, 173, 190, 209,  230,  253,  279,  307, 337, 371,
        408, 449, 494, 544, 598, 658, 724, 796, 876, 963, 1060, 1166, 1282, 1411, 1552};
    std::vector<int> out;
    int value = 0, index = 0;
    for (uint8_t byte : bytes) {
        for (int nibble : {byte >> 4, byte & 15}) {
            int magnitude = nibble & 7;
            int change = (2 * magnitude + 1) * steps[index] / 8;
            value += (nibble & 8) ? -change : change;
            while (value > 2047) value -= 4096;
            while (value < -2048) value += 4096;
            index += magnitude < 4    ? -1
                     : magnitude == 4 ? 2
                     : magnitude == 5 ? 5
                     : magnitude == 6 ? 7
                                      : 9;
            index = std::clamp(index, 0, 48);
            out.push_back(value);
        }
    }
    return out;
}

// ADPCM-B: the accumulator moves by (2 * magnitude + 1) * step / 8 and is
// held within 16 bits; the step is scaled by 57, 57, 57, 57, 77, 102, 128,
// 153 sixty-fourths and held between 127 and 24576; it starts at 127.
struct reference_b {
    int value = 0, step = 127;
    int decode(int nibble) {
        static const int scale[8] = {57, 57, 57, 57, 77, 102, 128, 153};
        int magnitude = nibble & 7;
        int change = (2 * magnitude + 1) * step / 8;
        value = std::clamp(value + ((nibble & 8) ? -change : change), -32768, 32767);
        step = std::clamp(step * scale[magnitude] / 64, 127, 24576);
        return value;
    }
};

std::vector<int> reference_adpcm_b(const std::vector<uint8_t>& bytes) {
    reference_b d;
    std::vector<int> out;
    for (uint8_t byte : bytes) {
        out.push_back(d.decode(byte >> 4));
        out.push_back(d.decode(byte & 15));
    }
    return out;
}

// Encodes a signal for the ADPCM-B decoder by choosing, for each sample, the
// nibble whose decoded value comes closest.
std::vector<uint8_t> encode_adpcm_b(const std::vector<double>& signal) {
    reference_b d;
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < signal.size(); i++) {
        int best = 0;
        double best_error = 1e18;
        for (int nibble = 0; nibble < 16; nibble++) {
            reference_b trial = d;
            double error = std::fabs(trial.decode(nibble) - signal[i]);
            if (error < best_error) {
                best_error = error;
                best = nibble;
            }
        }
        d.decode(best);
        if (i % 2 == 0) bytes.push_back(static_cast<uint8_t>(best << 4));
        else bytes.back() |= static_cast<uint8_t>(best);
    }
    return bytes;
}

std::vector<uint8_t> pattern_bytes(int kind, size_t n) {
    std::vector<uint8_t> v(n);
    std::mt19937 rng(1234);
    for (size_t i = 0; i < n; i++) {
        switch (kind) {
        case 0: v[i] = static_cast<uint8_t>(rng()); break;
        case 1: v[i] = 0x77; break;                                // climbs and wraps
        case 2: v[i] = 0xFF; break;                                // falls hard
        case 3: v[i] = (i & 1) ? 0x80 : 0x08; break;               // small steps around zero
        case 4: v[i] = static_cast<uint8_t>(i % 3 ? 0x7F : 0x31);  // large swings
        }
    }
    return v;
}

// Part-1 registers of an ADPCM-A channel.
void adpcm_a_channel(test_chip& t, uint32_t c, uint32_t start_block, uint32_t end_block,
                     uint8_t pan_level) {
    t.write(1, static_cast<uint8_t>(0x10 + c), static_cast<uint8_t>(start_block));
    t.write(1, static_cast<uint8_t>(0x18 + c), static_cast<uint8_t>(start_block >> 8));
    t.write(1, static_cast<uint8_t>(0x20 + c), static_cast<uint8_t>(end_block));
    t.write(1, static_cast<uint8_t>(0x28 + c), static_cast<uint8_t>(end_block >> 8));
    t.write(1, static_cast<uint8_t>(0x08 + c), pan_level);
}

void adpcm_b_setup(test_chip& t, uint32_t start_block, uint32_t end_block, uint32_t delta_n,
                   uint8_t level, uint8_t pan = 0xC0) {
    t.write(0, 0x12, static_cast<uint8_t>(start_block));
    t.write(0, 0x13, static_cast<uint8_t>(start_block >> 8));
    t.write(0, 0x14, static_cast<uint8_t>(end_block));
    t.write(0, 0x15, static_cast<uint8_t>(end_block >> 8));
    t.write(0, 0x19, static_cast<uint8_t>(delta_n));
    t.write(0, 0x1A, static_cast<uint8_t>(delta_n >> 8));
    t.write(0, 0x1B, level);
    t.write(0, 0x11, pan);
}

// ---- ADPCM-A ----

TEST(Ym2610AdpcmA, decodes_nibbles_like_the_published_algorithm) {
    // Full level (total 63, channel 31) outputs twice the accumulator; a new
    // nibble every third output sample.
    for (int kind = 0; kind < 5; kind++) {
        for (uint32_t c : {0u, 5u}) {
            test_chip t;
            std::vector<uint8_t> bytes = pattern_bytes(kind, 512);
            t.host.memory[1].assign(0x30000, 0);
            std::copy(bytes.begin(), bytes.end(), t.host.memory[1].begin() + 0x20100);
            t.write(1, 0x01, 0x3F);
            adpcm_a_channel(t, c, 0x201, 0x202, 0xDF);
            t.write(1, 0x00, static_cast<uint8_t>(1u << c));
            auto out = t.render(1024 * 3 + 30, 0);
            std::vector<int> expected = reference_adpcm_a(bytes);
            size_t first = 0;
            while (first < 3 && out[first] == 0) first++;
            ASSERT_LT(first, 3u) << "pattern " << kind;
            for (size_t n = 0; n < expected.size(); n++)
                for (size_t k = 0; k < 3; k++)
                    ASSERT_EQ(out[first + 3 * n + k], 2 * expected[n])
                        << "pattern " << kind << " channel " << c << " nibble " << n;
            for (size_t i = first + 3 * expected.size(); i < out.size(); i++)
                ASSERT_EQ(out[i], 0) << "after the end";
            EXPECT_EQ(t.host.lowest[1], 0x20100u);
            EXPECT_EQ(t.host.highest[1], 0x202FFu);
            EXPECT_EQ(t.host.reads[2], 0u);
        }
    }
}

TEST(Ym2610AdpcmA, levels_and_pan) {
    // Attenuation 0.75 dB per step of the total level below 63 and of the
    // channel level below 31.
    const struct {
        uint8_t total, pan_level;
        double db;  // relative to full
        bool left, right;
    } cases[] = {
        {63, 0xDF, 0.0, true, true},   {63, 0x9F, 0.0, true, false}, {63, 0x5F, 0.0, false, true},
        {63, 0x1F, 0.0, false, false}, {55, 0xDF, -6.0, true, true}, {63, 0xD7, -6.0, true, true},
        {47, 0xCF, -24.0, true, true},
    };
    // Two rising bytes, then nibbles of 0 that keep it rising gently.
    std::vector<uint8_t> bytes(256, 0x00);
    bytes[0] = bytes[1] = 0x77;
    double full = 0;
    for (const auto& c : cases) {
        test_chip t;
        t.host.memory[1] = bytes;
        t.write(1, 0x01, c.total);
        adpcm_a_channel(t, 2, 0, 0, c.pan_level);
        t.write(1, 0x00, 0x04);
        auto out = t.render_all(30);
        double l = std::fabs(out[29].data[0]), r = std::fabs(out[29].data[1]);
        EXPECT_EQ(l != 0, c.left);
        EXPECT_EQ(r != 0, c.right);
        if (c.db == 0.0 && c.left && c.right) {
            full = l;
        } else if (c.left) {
            EXPECT_NEAR(20 * std::log10(l / full), c.db, 0.3) << "total " << int(c.total);
        }
    }
}

TEST(Ym2610AdpcmA, end_flag_set_at_the_end_address_and_cleared_by_the_flag_register) {
    test_chip t;
    t.host.memory[1].assign(0x20000, 0x17);
    t.write(1, 0x01, 0x3F);
    adpcm_a_channel(t, 3, 0x100, 0x100, 0xDF);  // one block: 512 nibbles
    adpcm_a_channel(t, 1, 0x100, 0x103, 0xDF);
    t.write(1, 0x00, 0x0A);
    t.render(512 * 3 - 3, 0);
    EXPECT_EQ(t.read(2), 0x00) << "not before the last nibble";
    EXPECT_EQ(t.host.highest[1], 0x100FFu);
    t.render(6, 0);
    EXPECT_EQ(t.read(2), 0x08) << "channel 3 has passed its end address";
    EXPECT_EQ(t.host.highest[1] & 0xFFFF, 0x0100u) << "channel 1 plays on";
    // Writing the flag's bit clears it and masks it while held.
    t.write(0, 0x1C, 0x08);
    EXPECT_EQ(t.read(2), 0x00);
    t.write(1, 0x00, 0x08);
    t.render(512 * 3 + 6, 0);
    EXPECT_EQ(t.read(2), 0x00) << "masked";
    t.write(0, 0x1C, 0x00);
    t.write(1, 0x00, 0x08);
    t.render(512 * 3 + 6, 0);
    EXPECT_EQ(t.read(2), 0x08) << "unmasked again";
    t.render(4 * 512 * 3, 0);
    EXPECT_EQ(t.read(2), 0x0A) << "channel 1 too";
    t.write(0, 0x1C, 0x02);
    EXPECT_EQ(t.read(2), 0x08) << "only the written bit is cleared";
}

TEST(Ym2610AdpcmA, dump_stops_a_channel_without_setting_its_flag) {
    test_chip t;
    t.host.memory[1].assign(0x1000, 0x35);
    t.write(1, 0x01, 0x3F);
    adpcm_a_channel(t, 4, 0, 0xF, 0xDF);
    t.write(1, 0x00, 0x10);
    auto playing = t.render(100, 0);
    EXPECT_NE(playing.back(), 0);
    t.write(1, 0x00, 0x90);
    auto after = t.render(100, 0);
    EXPECT_EQ(after.back(), 0);
    EXPECT_EQ(t.read(2), 0);
}

// ---- ADPCM-B ----

TEST(Ym2610AdpcmB, decodes_nibbles_like_the_published_algorithm) {
    // At delta-N 0x8000 a nibble is decoded every second output sample and
    // the output lands on the previous decoded sample at each nibble.
    for (int kind = 0; kind < 5; kind++) {
        test_chip t;
        std::vector<uint8_t> bytes = pattern_bytes(kind, 256);
        t.host.memory[2] = bytes;
        adpcm_b_setup(t, 0, 0, 0x8000, 0xFF);
        t.write(0, 0x10, 0x80);
        auto out = t.render(1030, 0);
        std::vector<int> expected = reference_adpcm_b(bytes);
        for (size_t n = 1; n < expected.size(); n++) {
            double want = expected[n - 1] * 255.0 / 512.0;
            ASSERT_NEAR(out[2 * n + 1], want, 1.0) << "pattern " << kind << " nibble " << n;
            double between = (expected[n - 1] + expected[n]) / 2.0 * 255.0 / 512.0;
            ASSERT_NEAR(out[2 * n + 2], between, 1.5)
                << "pattern " << kind << " halfway after " << n;
        }
        EXPECT_EQ(t.host.reads[1], 0u);
        EXPECT_EQ(t.host.highest[2], 0xFFu);
    }
}

TEST(Ym2610AdpcmB, playback_pitch_follows_delta_n) {
    // A sine of 64 source samples a period: the tone is
    // delta_n / 65536 * rate / 64.
    std::vector<double> sine(8192);
    for (size_t i = 0; i < sine.size(); i++)
        sine[i] = 12000 * std::sin(2 * M_PI * static_cast<double>(i) / 64.0);
    std::vector<uint8_t> bytes = encode_adpcm_b(sine);
    for (uint32_t delta_n : {0x1000u, 0x4000u, 0x6A3Cu, 0xC000u, 0xFFFFu}) {
        test_chip t;
        t.host.memory[2] = bytes;
        adpcm_b_setup(t, 0, static_cast<uint32_t>(bytes.size() / 256 - 1), delta_n, 0xFF);
        t.write(0, 0x10, 0x90);  // repeat
        double expected = delta_n / 65536.0 * ym_sample_rate / 64.0;
        double measured = dominant_frequency(t.render(65536, 0));
        EXPECT_NEAR(measured, expected, expected * 0.005) << "delta-N " << std::hex << delta_n;
    }
}

TEST(Ym2610AdpcmB, end_flag_repeat_reset_and_pan) {
    std::vector<uint8_t> bytes(0x400, 0x71);
    test_chip t;
    t.host.memory[2] = bytes;
    adpcm_b_setup(t, 1, 1, 0x10000 / 4, 0xFF, 0x80);  // one block, a nibble every 4 samples
    t.write(0, 0x10, 0x80);
    auto out = t.render_all(512 * 4 - 8);
    EXPECT_EQ(t.read(2), 0x00);
    EXPECT_NE(out.back().data[0], 0);
    EXPECT_EQ(out.back().data[1], 0) << "left only";
    EXPECT_EQ(t.host.lowest[2], 0x100u);
    t.render(16, 0);
    EXPECT_EQ(t.read(2), 0x80) << "end of the block";
    EXPECT_EQ(t.host.highest[2], 0x1FFu);
    EXPECT_EQ(t.render(10, 0).back(), 0) << "stopped";
    t.write(0, 0x1C, 0x80);
    EXPECT_EQ(t.read(2), 0x00);
    t.write(0, 0x1C, 0x00);

    // Repeat plays on from the start; the flag comes at each end.
    t.write(0, 0x10, 0x90);
    t.render(512 * 4 * 3 + 100, 0);
    EXPECT_EQ(t.read(2), 0x80);
    EXPECT_NE(t.render(10, 0).back(), 0) << "still playing";
    EXPECT_EQ(t.host.highest[2], 0x1FFu);
    // Reset stops it at once.
    t.write(0, 0x10, 0x01);
    EXPECT_EQ(t.render(3, 0).back(), 0);
}

TEST(Ym2610AdpcmB, level_scales_linearly) {
    std::vector<uint8_t> bytes(0x100, 0x70);
    double full = 0;
    for (uint8_t level : {0xFF, 0x80, 0x40, 0x00}) {
        test_chip t;
        t.host.memory[2] = bytes;
        adpcm_b_setup(t, 0, 0, 0x10000 / 2, level);
        t.write(0, 0x10, 0x80);
        double v = t.render(40, 0).back();
        if (level == 0xFF) full = v;
        else EXPECT_NEAR(v / full, level / 255.0, 0.01) << "level " << int(level);
    }
}

}  // namespace
