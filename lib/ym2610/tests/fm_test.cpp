// FM: pitch, detune, envelope timing, key-off, algorithms, feedback, stereo,
// LFO and the third channel's special mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "lib/ym2610/tests/ym_test_support.h"

namespace {

// Frequency of an operator: fnum * 2^(block - 1) * rate / 2^20, times the
// multiple (a multiple of 0 halves).
double fm_frequency(uint32_t fnum, uint32_t block, uint32_t multiple) {
    double m = multiple ? multiple : 0.5;
    return fnum * std::pow(2.0, static_cast<double>(block) - 1) * ym_sample_rate / 1048576.0 * m;
}

struct pitch_case {
    uint32_t channel, fnum, block, multiple;
};

TEST(Ym2610Fm, tone_pitch_matches_fnum_block_and_multiple) {
    const pitch_case cases[] = {
        {1, 618, 4, 1},   // about 262 Hz
        {2, 1000, 5, 1},  // 848 Hz
        {4, 700, 3, 2},   // 297 Hz
        {5, 1200, 6, 0},  // 1017 Hz, half multiple
        {1, 500, 7, 3},   // 1695 Hz
        {5, 2047, 2, 1},  // 217 Hz, top fnum bit
        {2, 1500, 7, 5},  // 7948 Hz
    };
    for (const auto& c : cases) {
        test_chip t;
        t.simple_voice(c.channel, c.fnum, c.block, static_cast<uint8_t>(c.multiple));
        t.key(c.channel, 0x1);
        double expected = fm_frequency(c.fnum, c.block, c.multiple);
        double measured = dominant_frequency(t.render(65536, 0));
        EXPECT_NEAR(measured, expected, expected * 0.005)
            << "channel " << c.channel << " fnum " << c.fnum << " block " << c.block;
    }
}

TEST(Ym2610Fm, missing_channels_stay_silent) {
    // The YM2610 has no first channel in either part.
    for (uint32_t ch : {0u, 3u}) {
        test_chip t;
        t.simple_voice(ch, 1000, 5);
        t.key(ch, 0xF);
        for (const auto& o : t.render_all(2000)) {
            ASSERT_EQ(o.data[0], 0);
            ASSERT_EQ(o.data[1], 0);
        }
    }
}

TEST(Ym2610Fm, detune_moves_the_phase_increment_by_the_table_amount) {
    // block 2, fnum 256: key code 8; detune 1, 2, 3 add 1, 2, 4 increment units.
    const struct {
        uint8_t detune;
        int shift;
    } cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 4}, {4, 0}, {5, -1}, {6, -2}, {7, -4}};
    for (const auto& c : cases) {
        test_chip t;
        t.simple_voice(1, 256, 2, 15);
        t.op_write(1, 0, 0x30, static_cast<uint8_t>((c.detune << 4) | 15));
        t.key(1, 0x1);
        double expected = (512 + c.shift) * 15 * ym_sample_rate / 1048576.0;
        double measured = dominant_frequency(t.render(131072, 0));
        EXPECT_NEAR(measured, expected, expected * 0.001) << "detune " << int(c.detune);
    }
}

// ---- envelope timing ----

// The envelope's rate table: a rate below 44 applies an increment every
// 2^(11 - rate/4) envelope ticks, faster rates on every tick; the increment
// follows an eight-tick pattern chosen by the rate's low two bits, and from
// rate 48 the patterns below are doubled for every four rates. An envelope
// tick is three output samples.
int published_increment(int rate, uint64_t tick) {
    static const char* const slow[4] = {"01010101", "01011101", "01110111", "01111111"};
    static const char* const fast[4] = {"11111111", "11121112", "12121212", "12221222"};
    if (rate == 0) return 0;
    int group = rate / 4;
    if (group < 11) {
        uint64_t every = 1ull << (11 - group);
        if (tick % every) return 0;
        return slow[rate % 4][(tick / every) % 8] - '0';
    }
    if (group == 11) return slow[rate % 4][tick % 8] - '0';
    if (group >= 15) return 8;
    return (fast[rate % 4][tick % 8] - '0') << (group - 12);
}

uint64_t update_interval_samples(int rate) {
    int group = rate / 4;
    return 3 * (group < 11 ? (1ull << (11 - group)) : 1);
}

// Samples for the attack to bring the attenuation from 1023 to `target`,
// each increment i taking away (attenuation + 1) * i / 16, rounded up.
double attack_samples(int rate, int target) {
    int att = 1023;
    uint64_t tick = 0;
    while (att > target) {
        tick++;
        int inc = published_increment(rate, tick);
        att -= (((att + 1) * inc) + 15) / 16;
    }
    return 3.0 * static_cast<double>(tick);
}

// Samples for decay or release to add `amount` to the attenuation.
double linear_samples(int rate, int amount) {
    int total = 0;
    uint64_t tick = 0;
    while (total < amount) {
        tick++;
        total += published_increment(rate, tick);
    }
    return 3.0 * static_cast<double>(tick);
}

// Attenuation units (0.09375 dB) to an amplitude ratio.
double amplitude_at(int attenuation) { return std::pow(10.0, -attenuation * 0.09375 / 20.0); }

// A single sine on channel 1 at 1696 Hz: key code 25, so a key scale of 0
// adds 3 to every rate and a key scale of 3 adds 25.
constexpr uint32_t env_fnum = 1000, env_block = 6, env_key_code = 25;
constexpr size_t env_window = 34;  // a little over one period

int effective_rate(int rate, int key_scale) {
    return std::min(63, 2 * rate + static_cast<int>(env_key_code >> (3 - key_scale)));
}

size_t first_at_or_above(const std::vector<double>& e, double level) {
    for (size_t i = 0; i < e.size(); i++)
        if (e[i] >= level) return i;
    return e.size();
}

size_t first_below(const std::vector<double>& e, size_t from, double level) {
    for (size_t i = from; i < e.size(); i++)
        if (e[i] < level) return i;
    return e.size();
}

TEST(Ym2610Fm, attack_time_follows_the_rate_table) {
    // Time from key-on to 6 dB below full level (attenuation 64).
    for (int ar : {12, 14, 16, 18}) {
        test_chip t;
        t.simple_voice(1, env_fnum, env_block);
        t.op_write(1, 0, 0x50, static_cast<uint8_t>(ar));
        t.key(1, 0x1);
        auto e = envelope_of(t.render(40000, 0), env_window);
        int rate = effective_rate(ar, 0);
        double expected = attack_samples(rate, 64);
        double measured = static_cast<double>(first_at_or_above(e, 8191 * amplitude_at(64)));
        double tolerance = expected * 0.05 + 2.0 * update_interval_samples(rate) + env_window;
        EXPECT_NEAR(measured, expected, tolerance) << "attack rate " << ar;
        EXPECT_GT(e.back(), 8000) << "attack rate " << ar << " reaches full level";
    }
}

TEST(Ym2610Fm, decay_to_sustain_level_follows_the_rate_table) {
    // Instant attack, then decay to sustain level 4 (12 dB, attenuation 128)
    // where a sustain rate of 0 holds it.
    const struct { int dr, key_scale; } cases[] = {{8, 0}, {10, 0}, {12, 0}, {8, 3}, {6, 2}};
    for (const auto& c : cases) {
        test_chip t;
        t.simple_voice(1, env_fnum, env_block);
        t.op_write(1, 0, 0x50, static_cast<uint8_t>((c.key_scale << 6) | 31));
        t.op_write(1, 0, 0x60, static_cast<uint8_t>(c.dr));
        t.op_write(1, 0, 0x80, 0x4F);
        t.key(1, 0x1);
        auto e = envelope_of(t.render(60000, 0), env_window);
        int rate = effective_rate(c.dr, c.key_scale);
        // The window's peak falls below the level one window after the sine does.
        double expected = linear_samples(rate, 120) + env_window;
        double measured =
            static_cast<double>(first_below(e, 2 * env_window, 8191 * amplitude_at(120)));
        double tolerance = expected * 0.05 + 2.0 * update_interval_samples(rate) + env_window;
        EXPECT_NEAR(measured, expected, tolerance)
            << "decay rate " << c.dr << " key scale " << c.key_scale;
        EXPECT_NEAR(e.back(), 8191 * amplitude_at(128), 8191 * amplitude_at(128) * 0.06)
            << "held at the sustain level";
    }
}

TEST(Ym2610Fm, release_time_follows_the_rate_table_and_reaches_silence) {
    // Full level held (no decay), then key-off; time to fall 24 dB
    // (attenuation 256), then on to silence.
    for (int rr : {4, 5, 6, 8}) {
        test_chip t;
        t.simple_voice(1, env_fnum, env_block);
        t.op_write(1, 0, 0x80, static_cast<uint8_t>(rr));
        t.key(1, 0x1);
        t.render(1000, 0);
        t.key(1, 0x0);
        int rate = effective_rate(rr * 2 + 1, 0);
        auto signal = t.render(static_cast<size_t>(linear_samples(rate, 1100)) + 2000, 0);
        auto e = envelope_of(signal, env_window);
        double expected = linear_samples(rate, 256) + env_window;
        double measured = static_cast<double>(first_below(e, 0, 8191 * amplitude_at(256)));
        double tolerance = expected * 0.05 + 2.0 * update_interval_samples(rate) + env_window;
        EXPECT_NEAR(measured, expected, tolerance) << "release rate " << rr;
        size_t silent_from = static_cast<size_t>(linear_samples(rate, 1023)) + 100;
        for (size_t i = silent_from; i < signal.size(); i++)
            ASSERT_EQ(signal[i], 0) << "release rate " << rr << " sample " << i;
    }
}

TEST(Ym2610Fm, sustain_rate_keeps_falling_below_the_sustain_level) {
    // A fast decay to sustain level 2 (6 dB), then the sustain rate takes it
    // 24 dB further (attenuation 64 to 320).
    for (int sr : {12, 14, 16}) {
        test_chip t;
        t.simple_voice(1, env_fnum, env_block);
        t.op_write(1, 0, 0x60, 28);
        t.op_write(1, 0, 0x70, static_cast<uint8_t>(sr));
        t.op_write(1, 0, 0x80, 0x2F);
        t.key(1, 0x1);
        auto e = envelope_of(t.render(60000, 0), env_window);
        int rate = effective_rate(sr, 0);
        size_t at_sustain = first_below(e, 2 * env_window, 8191 * amplitude_at(64) * 1.02);
        size_t below = first_below(e, 2 * env_window, 8191 * amplitude_at(320));
        double expected = linear_samples(rate, 256);
        double measured = static_cast<double>(below) - static_cast<double>(at_sustain);
        double tolerance = expected * 0.05 + 2.0 * update_interval_samples(rate) + 2 * env_window;
        EXPECT_NEAR(measured, expected, tolerance) << "sustain rate " << sr;
    }
}

TEST(Ym2610Fm, lfo_runs_at_its_eight_published_rates) {
    // 3.98, 5.56, 6.02, 6.37, 6.88, 9.63, 48.1 and 72.2 Hz, seen as the
    // frequency of the amplitude modulation.
    const double rates[8] = {3.98, 5.56, 6.02, 6.37, 6.88, 9.63, 48.1, 72.2};
    for (uint8_t r = 0; r < 8; r++) {
        test_chip t;
        t.write(0, 0x22, static_cast<uint8_t>(0x08 | r));
        t.simple_voice(1, 1000, 6);
        t.op_write(1, 0, 0x60, 0x80);
        t.write(0, 0xB5, 0xF0);
        t.key(1, 0x1);
        auto e = envelope_of(t.render(r < 6 ? 262144 : 65536, 0), env_window);
        double measured = dominant_frequency(e);
        EXPECT_NEAR(measured, rates[r], rates[r] * 0.015) << "LFO rate " << int(r);
    }
}

TEST(Ym2610Fm, csm_mode_keys_the_third_channel_when_timer_a_expires) {
    test_chip t;
    t.simple_voice(2, 800, 5);
    t.write(0, 0x24, 0xF0);
    t.write(0, 0x27, 0x85);  // CSM, timer A running with its flag
    EXPECT_EQ(t.render(500, 0), std::vector<double>(500, 0.0)) << "nothing before the timer";
    ym2610_chip_timer_expired(&t.chip, ym2610_timer_a);
    auto keyed = t.render(500, 0);
    EXPECT_TRUE(std::any_of(keyed.begin(), keyed.end(), [](double v) { return v != 0; }));
    EXPECT_EQ(t.read(0) & 1, 1);

    // Outside CSM an expiry keys nothing.
    test_chip n;
    n.simple_voice(2, 800, 5);
    n.write(0, 0x27, 0x05);
    ym2610_chip_timer_expired(&n.chip, ym2610_timer_a);
    EXPECT_EQ(n.render(500, 0), std::vector<double>(500, 0.0));
}

TEST(Ym2610Fm, key_off_with_fastest_release_silences_every_operator) {
    test_chip t;
    t.simple_voice(2, 900, 4);
    for (uint32_t op = 0; op < 4; op++) t.op_write(2, op, 0x80, 0x0F);
    t.key(2, 0xF);
    auto before = t.render(500, 0);
    EXPECT_GT(*std::max_element(before.begin(), before.end()), 8000);
    t.key(2, 0x0);
    auto after = t.render(3000, 0);
    for (size_t i = 400; i < after.size(); i++) ASSERT_EQ(after[i], 0) << "sample " << i;
}

// ---- algorithms ----

// Bit s set when operator s (S1..S4) reaches the output of the algorithm.
constexpr uint8_t carriers[8] = {0x8, 0x8, 0x8, 0x8, 0xA, 0xE, 0xE, 0xF};
// modulates[alg][m]: operators that operator m modulates directly, by the
// published connection diagrams.
constexpr uint8_t modulates[8][4] = {
    {0x2, 0x4, 0x8, 0},  // 1>2>3>4
    {0x4, 0x4, 0x8, 0},  // (1+2)>3>4
    {0x8, 0x4, 0x8, 0},  // (1 + 2>3)>4
    {0x2, 0x8, 0x8, 0},  // (1>2 + 3)>4
    {0x2, 0, 0x8, 0},    // 1>2, 3>4
    {0xE, 0, 0, 0},      // 1>(2, 3, 4)
    {0x2, 0, 0, 0},      // 1>2, 3, 4
    {0, 0, 0, 0},
};

std::vector<double> play_operators(uint8_t algorithm, uint8_t ops) {
    test_chip t;
    t.simple_voice(1, 600, 4, 1, algorithm);
    t.key(1, ops);
    return t.render(3000, 0);
}

bool any_sound(const std::vector<double>& v) {
    return std::any_of(v.begin(), v.end(), [](double x) { return x != 0; });
}

TEST(Ym2610Fm, each_algorithm_has_its_carriers_and_connections) {
    for (uint8_t alg = 0; alg < 8; alg++) {
        for (uint8_t op = 0; op < 4; op++) {
            bool carrier = (carriers[alg] >> op) & 1;
            EXPECT_EQ(any_sound(play_operators(alg, static_cast<uint8_t>(1 << op))), carrier)
                << "algorithm " << int(alg) << " operator S" << op + 1;
        }
        // A modulator keyed beside a carrier changes it only when wired to it
        // directly (the operators between stay silent).
        for (uint8_t m = 0; m < 4; m++) {
            if ((carriers[alg] >> m) & 1) continue;
            for (uint8_t c = 0; c < 4; c++) {
                if (!((carriers[alg] >> c) & 1)) continue;
                bool connected = (modulates[alg][m] >> c) & 1;
                bool differs = play_operators(alg, static_cast<uint8_t>(1 << c)) !=
                               play_operators(alg, static_cast<uint8_t>((1 << c) | (1 << m)));
                EXPECT_EQ(differs, connected)
                    << "algorithm " << int(alg) << " S" << m + 1 << " into S" << c + 1;
            }
        }
    }
}

// Ratio of the energy above the fundamental's neighbourhood to all of it.
double harmonic_share(const std::vector<double>& signal) {
    auto m = spectrum(signal);
    size_t peak = static_cast<size_t>(std::max_element(m.begin() + 1, m.end()) - m.begin());
    double all = 0, outside = 0;
    for (size_t i = 1; i < m.size(); i++) {
        all += m[i] * m[i];
        if (i + 8 < peak || i > peak + 8) outside += m[i] * m[i];
    }
    return outside / all;
}

TEST(Ym2610Fm, feedback_adds_harmonics_to_the_first_operator) {
    double previous = -1;
    for (uint8_t fb : {0, 4, 6, 7}) {
        test_chip t;
        t.simple_voice(1, 600, 4);
        t.write(0, 0xB1, static_cast<uint8_t>((fb << 3) | 7));
        t.key(1, 0x1);
        double share = harmonic_share(t.render(16384, 0));
        if (fb == 0) EXPECT_LT(share, 1e-3);
        else EXPECT_GT(share, previous) << "feedback " << int(fb);
        previous = share;
    }
}

TEST(Ym2610Fm, stereo_enables_route_each_channel) {
    const struct {
        uint8_t pan;
        bool left, right;
    } cases[] = {
        {0xC0, true, true}, {0x80, true, false}, {0x40, false, true}, {0x00, false, false}};
    for (uint32_t ch : {1u, 5u}) {
        for (const auto& c : cases) {
            test_chip t;
            t.simple_voice(ch, 700, 4);
            t.write(test_chip::part_of(ch), static_cast<uint8_t>(0xB4 + test_chip::offset_of(ch)),
                    c.pan);
            t.key(ch, 0x1);
            auto out = t.render_all(1000);
            bool l = false, r = false;
            for (const auto& o : out) {
                l |= o.data[0] != 0;
                r |= o.data[1] != 0;
            }
            EXPECT_EQ(l, c.left) << "channel " << ch << " pan " << std::hex << int(c.pan);
            EXPECT_EQ(r, c.right) << "channel " << ch << " pan " << std::hex << int(c.pan);
        }
    }
}

TEST(Ym2610Fm, lfo_amplitude_modulation_depth_follows_sensitivity) {
    // Depths 1.4, 5.9 and 11.8 dB, at the fastest LFO rate.
    const struct {
        uint8_t ams;
        double db;
    } cases[] = {{0, 0.0}, {1, 1.4}, {2, 5.9}, {3, 11.8}};
    for (const auto& c : cases) {
        test_chip t;
        t.write(0, 0x22, 0x0F);
        t.simple_voice(1, 1000, 6);
        t.op_write(1, 0, 0x60, 0x80);
        t.write(0, 0xB5, static_cast<uint8_t>(0xC0 | (c.ams << 4)));
        t.key(1, 0x1);
        auto e = envelope_of(t.render(20000, 0), env_window);
        auto [lo, hi] = std::minmax_element(e.begin() + 1000, e.end());
        double depth = 20 * std::log10(*hi / *lo);
        EXPECT_NEAR(depth, c.db, 0.6) << "sensitivity " << int(c.ams);
    }
}

TEST(Ym2610Fm, lfo_pitch_modulation_depth_follows_sensitivity) {
    // Period lengths between rising zero crossings of a 1696 Hz tone under
    // the 3.98 Hz LFO swing by the sensitivity's cents.
    const struct {
        uint8_t pms;
        double cents;
    } cases[] = {{0, 0}, {5, 20}, {6, 40}, {7, 80}};
    for (const auto& c : cases) {
        test_chip t;
        t.write(0, 0x22, 0x08);
        t.simple_voice(1, 1000, 6);
        t.write(0, 0xB5, static_cast<uint8_t>(0xC0 | c.pms));
        t.key(1, 0x1);
        auto s = t.render(60000, 0);
        // Frequency over blocks of 1024 samples by the spectrum's peak.
        double lo = 1e9, hi = 0;
        for (size_t start = 0; start + 4096 <= s.size(); start += 1024) {
            std::vector<double> block(s.begin() + static_cast<long>(start),
                                      s.begin() + static_cast<long>(start) + 4096);
            double f = dominant_frequency(block);
            lo = std::min(lo, f);
            hi = std::max(hi, f);
        }
        double centre = fm_frequency(1000, 6, 1);
        double swing = 1200 * std::log2(hi / centre);
        // A 4096-sample block averages part of the swing away.
        EXPECT_NEAR(swing, c.cents * 0.9, c.cents * 0.25 + 3) << "sensitivity " << int(c.pms);
        EXPECT_NEAR(1200 * std::log2(centre / lo), swing, c.cents * 0.25 + 3);
    }
}

TEST(Ym2610Fm, third_channel_special_mode_gives_operators_their_own_pitch) {
    // Channel 2 of part 0: S1 from 0xA9/0xAD, S2 from 0xAA/0xAE, S3 from
    // 0xA8/0xAC, S4 from the channel's own 0xA2/0xA6.
    const struct {
        uint8_t op_bit, low, high;
        uint32_t fnum, block;
    } cases[] = {
        {0x1, 0xA9, 0xAD, 800, 4},
        {0x2, 0xAA, 0xAE, 1100, 5},
        {0x4, 0xA8, 0xAC, 1300, 3},
        {0x8, 0xA2, 0xA6, 600, 6},
    };
    for (uint8_t mode : {0x00, 0x40}) {
        for (const auto& c : cases) {
            test_chip t;
            t.simple_voice(2, 500, 4);
            for (const auto& other : cases) {
                t.write(0, other.high,
                        static_cast<uint8_t>((other.block << 3) | (other.fnum >> 8)));
                t.write(0, other.low, static_cast<uint8_t>(other.fnum & 0xFF));
            }
            t.write(0, 0x27, mode);
            t.key(2, c.op_bit);
            double measured = dominant_frequency(t.render(65536, 0));
            double expected = mode ? fm_frequency(c.fnum, c.block, 1) : fm_frequency(600, 6, 1);
            EXPECT_NEAR(measured, expected, expected * 0.005)
                << "mode " << std::hex << int(mode) << " operator bit " << int(c.op_bit);
        }
    }
}

TEST(Ym2610Fm, ssg_type_envelope_repeats_and_holds) {
    // Fast decay so each slope takes about 300 samples; the envelope window's
    // peak is sampled at the end of each stretch.
    const struct {
        uint8_t shape;
        bool repeats;     // still moving after many slopes
        bool ends_loud;   // held at full level
        bool ends_quiet;  // held silent
    } cases[] = {
        {0x8, true, false, false}, {0x9, false, false, true}, {0xA, true, false, false},
        {0xB, false, true, false}, {0xC, true, false, false}, {0xD, false, true, false},
        {0xE, true, false, false}, {0xF, false, false, true},
    };
    for (const auto& c : cases) {
        test_chip t;
        t.simple_voice(1, env_fnum, env_block);
        t.op_write(1, 0, 0x60, 22);
        t.op_write(1, 0, 0x80, 0xF0);
        t.op_write(1, 0, 0x70, 22);
        t.op_write(1, 0, 0x90, c.shape);
        t.key(1, 0x1);
        auto e = envelope_of(t.render(30000, 0), env_window);
        auto [lo, hi] = std::minmax_element(e.begin() + 20000, e.end());
        if (c.repeats) {
            EXPECT_GT(*hi, 2000) << "shape " << int(c.shape);
            EXPECT_LT(*lo, *hi / 4) << "shape " << int(c.shape);
        }
        if (c.ends_loud) {
            EXPECT_GT(*lo, 8000) << "shape " << int(c.shape);
        }
        if (c.ends_quiet) {
            EXPECT_EQ(*hi, 0) << "shape " << int(c.shape);
        }
    }
}

TEST(Ym2610Fm, timers_report_to_the_host_and_flags_follow_the_mode_register) {
    test_chip t;
    t.write(0, 0x24, 0xFA);  // NA = 0x3E9
    t.write(0, 0x25, 0x01);
    t.write(0, 0x26, 0xC0);
    t.host.timer_requests.clear();
    t.write(0, 0x27, 0x0F);
    ASSERT_EQ(t.host.timer_requests.size(), 2u);
    EXPECT_EQ(t.host.timer_requests[0], std::make_pair(0u, int32_t((1024 - 0x3E9) * 144)));
    EXPECT_EQ(t.host.timer_requests[1], std::make_pair(1u, int32_t((256 - 0xC0) * 2304)));
    // The chip's timers never expire on their own.
    t.render(100000, 0);
    EXPECT_EQ(t.read(0) & 3, 0);
    EXPECT_TRUE(t.host.irq_changes.empty());
    // A host-run expiry sets the flag and raises the line; 0x27 bit 4 clears it.
    ym2610_chip_timer_expired(&t.chip, ym2610_timer_a);
    EXPECT_EQ(t.read(0) & 3, 1);
    ym2610_chip_timer_expired(&t.chip, ym2610_timer_b);
    EXPECT_EQ(t.read(0) & 3, 3);
    ASSERT_EQ(t.host.irq_changes, std::vector<bool>{true});
    t.write(0, 0x27, 0x1F);
    EXPECT_EQ(t.read(0) & 3, 2);
    t.write(0, 0x27, 0x2F);
    EXPECT_EQ(t.read(0) & 3, 0);
    EXPECT_EQ(t.host.irq_changes, (std::vector<bool>{true, false}));
    // Without the flag-enable bits an expiry sets nothing; stopping a timer
    // tells the host.
    t.host.timer_requests.clear();
    t.write(0, 0x27, 0x03);
    ym2610_chip_timer_expired(&t.chip, ym2610_timer_a);
    EXPECT_EQ(t.read(0) & 3, 0);
    t.write(0, 0x27, 0x00);
    EXPECT_EQ(t.host.timer_requests.back(), std::make_pair(1u, -1));
}

}  // namespace

namespace {

// A channel released to silence is left alone until its next key on; what
// was written to it meanwhile (with the LFO moving its pitch) must be in
// force then, just as if it had been written right before the key on.
TEST(Ym2610Fm, writes_to_a_silent_channel_take_effect_at_its_key_on) {
    struct idle_write {
        const char* what;
        uint32_t op;  // operator, or 4 for the channel's frequency
        uint8_t base;
        uint8_t value;
    };
    const idle_write writes[] = {
        {"frequency", 4, 0, 0},          {"multiple and detune", 1, 0x30, 0x53},
        {"total level", 3, 0x40, 0x08},  {"attack rate and key scale", 0, 0x50, 0xCC},
        {"release rate", 2, 0x80, 0x03},
    };
    const uint32_t ch = 4;
    for (const auto& w : writes) {
        test_chip early, late;
        for (test_chip* t : {&early, &late}) {
            t->write(0, 0x22, 0x0E);  // LFO on, fast
            t->simple_voice(ch, 0x300, 4, 1, 4);
            t->write(1, static_cast<uint8_t>(0xB4 + test_chip::offset_of(ch)), 0xC7);  // deepest PM
            t->write(1, static_cast<uint8_t>(0xB0 + test_chip::offset_of(ch)), 0x3C);  // feedback
            t->key(ch, 0xF);
            t->render(3000, 0);
            t->key(ch, 0x0);
            t->render(3000, 0);  // fastest release: silent long before this ends
        }
        auto apply = [&](test_chip& t) {
            if (w.op == 4) t.frequency(ch, 0x51A, 5);
            else t.op_write(ch, w.op, w.base, w.value);
        };
        apply(early);
        early.render(2000, 0);
        late.render(2000, 0);
        apply(late);
        early.key(ch, 0xF);
        late.key(ch, 0xF);
        auto expected = late.render(4000, 0);
        auto got = early.render(4000, 0);
        EXPECT_TRUE(expected == got) << w.what;
        EXPECT_GT(*std::max_element(got.begin(), got.end()), 0) << w.what;
    }
}

}  // namespace

namespace {

// A channel released to silence does not follow the LFO; keyed on again
// it takes the LFO's current pitch at once, like a channel that played on.
TEST(Ym2610Fm, ChannelKeyedOnAfterIdlingFollowsTheLfoAtOnce) {
    test_chip t;
    t.write(0, 0x22, 0x0F);
    for (uint32_t ch : {1u, 2u}) {
        t.simple_voice(ch, 700, 4);
        t.write(0, static_cast<uint8_t>(0xB4 + test_chip::offset_of(ch)), 0xC7);
        t.key(ch, 0xF);
    }
    t.render(100, 0);
    t.key(2, 0);
    t.render(1001, 0);
    ASSERT_EQ(t.chip.fm.ch[2].idle, 1);
    t.key(2, 0xF);
    for (uint32_t op = 0; op < 4; op++)
        EXPECT_EQ(t.chip.fm.ch[2].op[op].phase_inc, t.chip.fm.ch[1].op[op].phase_inc)
            << "operator " << op;
}

}  // namespace
