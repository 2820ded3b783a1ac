// The ADPCM encoders against decoders written here from the chip's
// documented behaviour, and the samples in the built sample ROMs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "testcart/host/adpcm.h"

namespace {

constexpr double pi = 3.14159265358979323846;

// ADPCM-A: 12-bit accumulator, 49 steps, codes high nibble first. The
// accumulator wraps at 12 bits, or with clamp is held at its limits.
std::vector<int> decode_a(const std::vector<uint8_t>& data, size_t count, bool clamp = false) {
    static const int steps[49] = {
        16,  17,  19,  21,  23,  25,  28,  31,  34,  37,  41,   45,   50,   55,   60,  66,  73,
        80,  88,  97,  107, 118, 130, 143, 157, 173, 190, 209,  230,  253,  279,  307, 337, 371,
        408, 449, 494, 544, 598, 658, 724, 796, 876, 963, 1060, 1166, 1282, 1411, 1552};
    static const int adjust[8] = {-1, -1, -1, -1, 2, 5, 7, 9};
    std::vector<int> out;
    int acc = 0, index = 0;
    for (size_t i = 0; i < count; i++) {
        int code = (i & 1) ? data[i / 2] & 15 : data[i / 2] >> 4;
        // The low three bits pick an odd multiple of an eighth of the step, so no code stands
        // still: at step 16, code 0 moves by 2 and code 7 by 30.
        int magnitude = ((code & 7) * 2 + 1) * steps[index] / 8;
        acc += (code & 8) ? -magnitude : magnitude;
        // The offset of 2048 makes the mask wrap around the signed range: 2077 becomes 4125, then
        // 29, then -2019.
        acc = clamp ? std::min(2047, std::max(-2048, acc)) : ((acc + 2048) & 0xFFF) - 2048;
        index = std::min(48, std::max(0, index + adjust[code & 7]));
        out.push_back(acc * 16);
    }
    return out;
}

// ADPCM-B: 16-bit accumulator clamped, step scaled by 57..153 / 64.
std::vector<int> decode_b(const std::vector<uint8_t>& data, size_t count) {
    static const int scale[8] = {57, 57, 57, 57, 77, 102, 128, 153};
    std::vector<int> out;
    int acc = 0, step = 127;
    for (size_t i = 0; i < count; i++) {
        int code = (i & 1) ? data[i / 2] & 15 : data[i / 2] >> 4;
        int magnitude = step * ((code & 7) * 2 + 1) / 8;
        acc += (code & 8) ? -magnitude : magnitude;
        acc = std::min(32767, std::max(-32768, acc));
        step = std::min(24576, std::max(127, step * scale[code & 7] / 64));
        out.push_back(acc);
    }
    return out;
}

// 20 dB means that the error has a hundredth of the signal's energy. decoded needs at least as
// many samples as reference. The noise is held at 1 or more so that a perfect match does not
// divide by zero.
double snr_db(const std::vector<int16_t>& reference, const std::vector<int>& decoded) {
    double signal = 0, noise = 0;
    for (size_t i = 0; i < reference.size(); i++) {
        signal += double(reference[i]) * reference[i];
        double e = double(reference[i]) - decoded[i];
        noise += e * e;
    }
    return 10.0 * std::log10(signal / std::max(noise, 1.0));
}

// Relative strength of frequency f in the samples (Goertzel).
double power_at(const std::vector<int>& s, double f, double rate) {
    double w = 2 * pi * f / rate, c = 2 * std::cos(w), q1 = 0, q2 = 0;
    for (int v : s) {
        double q0 = c * q1 - q2 + v;
        q2 = q1;
        q1 = q0;
    }
    return q1 * q1 + q2 * q2 - c * q1 * q2;
}

// amplitude must not exceed 32767, or the rounded value no longer fits 16 bits.
std::vector<int16_t> tone(double f, double rate, size_t n, double amplitude) {
    std::vector<int16_t> s(n);
    for (size_t i = 0; i < n; i++)
        s[i] = int16_t(std::lround(amplitude * std::sin(2 * pi * f * double(i) / rate)));
    return s;
}

TEST(TestcartAdpcm, AEncoderRoundTrips) {
    struct signal_case {
        double frequency, amplitude, min_snr;
    };
    static const signal_case cases[] = {
        {220, 20000, 20}, {1000, 16000, 15}, {60, 30000, 25}, {3000, 8000, 8}};
    for (const signal_case& c : cases) {
        std::vector<int16_t> pcm = tone(c.frequency, 18518.5, 4001, c.amplitude);
        std::vector<uint8_t> coded = adpcm_a_encode(pcm);
        ASSERT_EQ(coded.size(), 2001u) << "two codes a byte, an odd count rounded up";
        std::vector<int> decoded = decode_a(coded, pcm.size());
        EXPECT_GT(snr_db(pcm, decoded), c.min_snr) << c.frequency;
    }
}

TEST(TestcartAdpcm, AEncoderStaysInsideTheAccumulator) {
    // A full-scale square wave never reaches the accumulator's limits, so
    // a wrapping and a clamping decoder hear the same.
    std::vector<int16_t> pcm(2000);
    // The level flips every 50 samples, starting at the lowest.
    for (size_t i = 0; i < pcm.size(); i++) pcm[i] = (i / 50) % 2 ? 32767 : -32768;
    std::vector<uint8_t> coded = adpcm_a_encode(pcm);
    std::vector<int> decoded = decode_a(coded, pcm.size());
    // The two decoders part at the first sample that leaves -2048..2047 (2048 wraps to -2048 but
    // clamps to 2047), so equal output shows that the limits were never crossed.
    EXPECT_EQ(decoded, decode_a(coded, pcm.size(), true));
    EXPECT_GT(snr_db(pcm, decoded), 3);
}

TEST(TestcartAdpcm, BEncoderRoundTrips) {
    for (double f : {110.0, 440.0, 2000.0}) {
        std::vector<int16_t> pcm = tone(f, 22050, 6000, 25000);
        std::vector<uint8_t> coded = adpcm_b_encode(pcm);
        ASSERT_EQ(coded.size(), 3000u);
        EXPECT_GT(snr_db(pcm, decode_b(coded, pcm.size())), 20) << f;
    }
    // Silence stays near zero.
    std::vector<int16_t> quiet(1000, 0);
    std::vector<int> decoded = decode_b(adpcm_b_encode(quiet), quiet.size());
    for (int v : decoded) EXPECT_LT(std::abs(v), 200);
}

// A file that cannot be opened gives an empty vector.
std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f),
                                std::istreambuf_iterator<char>());
}

// NAME_START / NAME_END pairs of the generated sample map.
std::map<std::string, uint32_t> sample_map() {
    std::map<std::string, uint32_t> map;
    std::ifstream f(std::string(TESTCART_GEN_DIR) + "/sample_map.inc");
    std::string line;
    while (std::getline(f, line)) {
        std::istringstream in(line);
        std::string name, eq, value;
        if (in >> name >> eq >> value && eq == "=")
            map[name] = uint32_t(std::stoul(value, nullptr, 16));
    }
    return map;
}

TEST(TestcartAdpcm, SampleRomsHoldTheSynthesizedSounds) {
    std::vector<uint8_t> space = read_file(std::string(TESTCART_ROM_DIR) + "/417-v1.v1");
    std::vector<uint8_t> v2 = read_file(std::string(TESTCART_ROM_DIR) + "/417-v2.v2");
    ASSERT_EQ(space.size(), 0x100000u);
    // The second ROM follows the first directly, so its bytes begin at 0x100000 in the sample
    // space.
    space.insert(space.end(), v2.begin(), v2.end());
    std::map<std::string, uint32_t> map = sample_map();
    ASSERT_TRUE(map.count("SMP_BEEP_START") && map.count("SMP_INSTRUMENT_END"));

    // The beep is 1 kHz at the ADPCM-A rate.
    uint32_t start = map["SMP_BEEP_START"] * 256, end = (map["SMP_BEEP_END"] + 1) * 256;
    std::vector<uint8_t> beep(space.begin() + start, space.begin() + end);
    // 0.14 s is 2592 samples or 1296 bytes, so the beep must fill at least six blocks for decode_a
    // to stay within it.
    std::vector<int> pcm = decode_a(beep, size_t(18518.5 * 0.14));
    double rate = 8000000.0 / 432.0;
    EXPECT_GT(power_at(pcm, 1000, rate), 100 * power_at(pcm, 700, rate));
    EXPECT_GT(power_at(pcm, 1000, rate), 100 * power_at(pcm, 1400, rate));

    // The ADPCM-B instrument is 440 Hz at its own rate of 22050 Hz.
    start = map["SMP_INSTRUMENT_START"] * 256;
    EXPECT_GE(start, 0x100000u) << "the instrument lives in the second sample ROM";
    // The slice runs to the end of the ROM, but the half second decoded below reads just its first
    // 5513 bytes.
    std::vector<uint8_t> instrument(space.begin() + start, space.end());
    std::vector<int> wave = decode_b(instrument, 22050 / 2);
    EXPECT_GT(power_at(wave, 440, 22050), 20 * power_at(wave, 330, 22050));

    // Percussion samples are not silent.
    for (const char* name : {"SMP_KICK", "SMP_SNARE", "SMP_HAT", "SMP_TOM"}) {
        uint32_t s = map[std::string(name) + "_START"] * 256,
                 e = (map[std::string(name) + "_END"] + 1) * 256;
        std::vector<uint8_t> data(space.begin() + s, space.begin() + e);
        std::vector<int> d = decode_a(data, data.size() * 2);
        int peak = 0;
        for (int v : d) peak = std::max(peak, std::abs(v));
        // 3000 is on the 16-bit scale, about 187 steps of the 12-bit accumulator.
        EXPECT_GT(peak, 3000) << name;
    }
}

}  // namespace
