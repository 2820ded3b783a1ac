// SSG: tone pitch, noise, mixer, fixed volume, the sixteen envelope shapes
// and register read-back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "lib/ym2610/tests/ym_test_support.h"

namespace {

// Tone frequency: master / (64 * period), 125000 / period at 8 MHz.
double ssg_frequency(uint32_t period) { return 8000000.0 / (64.0 * period); }

TEST(Ym2610Ssg, tone_pitch_matches_the_period) {
    for (uint32_t channel = 0; channel < 3; channel++) {
        for (uint32_t period : {284u, 100u, 1000u, 25u, 4095u, 7u}) {
            test_chip t;
            t.write(0, static_cast<uint8_t>(channel * 2), static_cast<uint8_t>(period & 0xFF));
            t.write(0, static_cast<uint8_t>(channel * 2 + 1), static_cast<uint8_t>(period >> 8));
            t.write(0, 0x07, static_cast<uint8_t>(0x3F & ~(1u << channel)));
            t.write(0, static_cast<uint8_t>(0x08 + channel), 0x0F);
            double expected = ssg_frequency(period);
            double measured = dominant_frequency(t.render(period > 2000 ? 262144 : 65536, 2));
            EXPECT_NEAR(measured, expected, expected * 0.005)
                << "channel " << channel << " period " << period;
        }
    }
}

// A period written while the tone is between toggles applies to the ticks
// already run: at fidelity 0 the output is the tone's square wave sampled
// after four, then five ticks, which a counter model here follows exactly.
TEST(Ym2610Ssg, PeriodWritesActOnTheTicksAlreadyRun) {
    struct period_case {
        uint32_t before, samples, after;
    };
    const period_case cases[] = {{1000, 200, 100}, {300, 50, 7}, {5, 40, 900}, {4095, 700, 1}};
    for (const auto& c : cases) {
        test_chip t;
        t.chip.fidelity = 0;
        ym2610_chip_apply_fidelity(&t.chip);
        auto set_period = [&t](uint32_t period) {
            t.write(0, 0x00, static_cast<uint8_t>(period & 0xFF));
            t.write(0, 0x01, static_cast<uint8_t>(period >> 8));
        };
        set_period(c.before);
        t.write(0, 0x07, 0x3E);  // tone A alone
        t.write(0, 0x08, 0x0F);
        uint32_t period = c.before, count = 0, high = 0, half = 0;
        auto expect_samples = [&](uint32_t n) {
            for (uint32_t i = 0; i < n; i++) {
                half ^= 1;
                for (uint32_t k = half ? 4 : 5; k > 0; k--) {
                    if (++count >= period) {
                        count = 0;
                        high ^= 1;
                    }
                }
                ym2610_output o;
                ym2610_chip_generate(&t.chip, &o, 1);
                ASSERT_EQ(o.data[2] != 0, high != 0)
                    << "period " << c.before << " then " << c.after;
            }
        };
        expect_samples(c.samples);
        set_period(c.after);
        period = c.after;
        expect_samples(3 * c.after + 20);
    }
}

TEST(Ym2610Ssg, fixed_volume_steps_are_about_three_decibels_and_zero_is_silent) {
    // Tone and noise off: the channel outputs its level as a constant.
    double previous = 0;
    for (uint8_t level = 0; level < 16; level++) {
        test_chip t;
        t.write(0, 0x07, 0x3F);
        t.write(0, 0x09, level);
        auto s = t.render(100, 2);
        double v = s.back();
        if (level == 0) {
            EXPECT_EQ(v, 0);
        } else if (level > 1) {
            EXPECT_NEAR(20 * std::log10(v / previous), 3.0, 0.3) << "level " << int(level);
        }
        previous = v;
    }
}

TEST(Ym2610Ssg, channels_add_and_the_mixer_gates_tone_and_noise) {
    test_chip t;
    t.write(0, 0x07, 0x3F);
    for (uint8_t c = 0; c < 3; c++) t.write(0, static_cast<uint8_t>(0x08 + c), 0x0F);
    double all = t.render(50, 2).back();
    t.write(0, 0x0A, 0x00);
    double two = t.render(50, 2).back();
    EXPECT_NEAR(all / two, 1.5, 0.01);

    // Noise alone on channel 0: output is random between 0 and the level,
    // with a spread spectrum (no strong single line).
    test_chip n;
    n.write(0, 0x06, 0x04);
    n.write(0, 0x07, 0x37);
    n.write(0, 0x08, 0x0F);
    auto s = n.render(65536, 2);
    double high = *std::max_element(s.begin(), s.end());
    size_t on = static_cast<size_t>(
        std::count_if(s.begin(), s.end(), [&](double v) { return v > high / 2; }));
    EXPECT_GT(on, s.size() * 35 / 100);
    EXPECT_LT(on, s.size() * 65 / 100);
    auto m = spectrum(s);
    double peak = *std::max_element(m.begin() + 1, m.end());
    double total = 0;
    for (size_t i = 1; i < m.size(); i++) total += m[i];
    EXPECT_LT(peak / total, 0.01);

    // Tone and noise both on: the channel sounds only when both are high,
    // so it is on less often than the noise alone.
    test_chip b;
    b.write(0, 0x00, 50);
    b.write(0, 0x06, 0x04);
    b.write(0, 0x07, 0x36);
    b.write(0, 0x08, 0x0F);
    auto sb = b.render(65536, 2);
    size_t on_both = static_cast<size_t>(
        std::count_if(sb.begin(), sb.end(), [&](double v) { return v > high / 2; }));
    EXPECT_LT(on_both, on * 3 / 4);
    EXPECT_GT(on_both, on / 4);
}

// The sixteen shapes as slopes: 'd' falling, 'u' rising, '0' held silent,
// '1' held at full level; three envelope periods.
struct shape_case {
    uint8_t shape;
    const char* slopes;
};
constexpr shape_case shapes[] = {
    {0x0, "d00"}, {0x1, "d00"}, {0x2, "d00"}, {0x3, "d00"}, {0x4, "u00"}, {0x5, "u00"},
    {0x6, "u00"}, {0x7, "u00"}, {0x8, "ddd"}, {0x9, "d00"}, {0xA, "dud"}, {0xB, "d11"},
    {0xC, "uuu"}, {0xD, "u11"}, {0xE, "udu"}, {0xF, "u00"},
};

TEST(Ym2610Ssg, all_sixteen_envelope_shapes) {
    // Period 36: a step every 36 ticks, 8 output samples; a slope of 32
    // steps is 256 samples.
    for (const auto& c : shapes) {
        test_chip t;
        t.write(0, 0x07, 0x3F);
        t.write(0, 0x08, 0x0F);
        double full = t.render(20, 2).back();
        t.write(0, 0x08, 0x10);
        t.write(0, 0x0B, 36);
        t.write(0, 0x0C, 0);
        t.write(0, 0x0D, c.shape);
        auto s = t.render(3 * 256, 2);
        for (int slope = 0; slope < 3; slope++) {
            double early = s[static_cast<size_t>(slope * 256 + 20)];
            double late = s[static_cast<size_t>(slope * 256 + 236)];
            char kind = c.slopes[slope];
            std::string where =
                "shape " + std::to_string(c.shape) + " slope " + std::to_string(slope);
            switch (kind) {
            case 'd':
                EXPECT_GT(early, late * 8) << where;
                EXPECT_GT(early, full / 2) << where;
                break;
            case 'u':
                EXPECT_GT(late, early * 8) << where;
                EXPECT_GT(late, full / 2) << where;
                break;
            case '0':
                EXPECT_EQ(early, 0) << where;
                EXPECT_EQ(late, 0) << where;
                break;
            case '1':
                EXPECT_EQ(early, full) << where;
                EXPECT_EQ(late, full) << where;
                break;
            }
        }
    }
}

TEST(Ym2610Ssg, envelope_restarts_when_its_shape_is_written) {
    test_chip t;
    t.write(0, 0x07, 0x3F);
    t.write(0, 0x08, 0x10);
    t.write(0, 0x0B, 36);
    t.write(0, 0x0D, 0x00);
    auto first = t.render(200, 2);
    t.write(0, 0x0D, 0x00);
    auto second = t.render(200, 2);
    EXPECT_NEAR(second[2], first[2], first[2] * 0.2 + 1);
    EXPECT_GT(second[2], second[199] * 4);
}

TEST(Ym2610Ssg, registers_read_back_through_the_data_port) {
    test_chip t;
    for (uint8_t reg = 0; reg < 16; reg++) t.write(0, reg, static_cast<uint8_t>(0x11 * reg + 3));
    for (uint8_t reg = 0; reg < 16; reg++) {
        ym2610_chip_write(&t.chip, 0, reg);
        EXPECT_EQ(t.read(1), static_cast<uint8_t>(0x11 * reg + 3)) << "register " << int(reg);
    }
}

}  // namespace

namespace {

// Tone, noise and envelope keep running while nothing lets them be heard:
// a chip that silenced a source for a while sounds, once it lets the source
// through again, exactly like one that played it all along.
TEST(Ym2610Ssg, sources_keep_running_while_not_heard) {
    struct quiet_case {
        const char* what;
        uint8_t mixer;        // register 7 while heard
        uint8_t level;        // channel A's register 8 while heard
        uint8_t quiet_reg;    // how it is silenced: this register...
        uint8_t quiet_value;  // ...given this value
    };
    const quiet_case cases[] = {
        {"tone, silenced by level 0", 0x3E, 0x0F, 0x08, 0x00},
        {"tone, silenced by the mixer", 0x3E, 0x0F, 0x07, 0x3F},
        {"noise, silenced by level 0", 0x37, 0x0F, 0x08, 0x00},
        {"noise, silenced by the mixer", 0x37, 0x0F, 0x07, 0x3F},
        {"envelope, silenced by level 0", 0x3F, 0x10, 0x08, 0x00},
        {"envelope and tone, silenced by a fixed level", 0x3E, 0x10, 0x08, 0x0F},
    };
    for (int fidelity : {0, 2}) {
        for (const auto& c : cases) {
            test_chip heard, quiet;
            for (test_chip* t : {&heard, &quiet}) {
                t->chip.fidelity = static_cast<uint8_t>(fidelity);
                ym2610_chip_apply_fidelity(&t->chip);
                t->write(0, 0x00, 37);    // tone period 37, later 5
                t->write(0, 0x06, 0x03);  // noise period 3
                t->write(0, 0x0B, 0x0D);  // envelope period 13: a slope in 416 ticks
                t->write(0, 0x0D, 0x0E);  // triangle
                t->write(0, 0x07, c.mixer);
                t->write(0, 0x08, c.level);
            }
            quiet.write(0, c.quiet_reg, c.quiet_value);
            heard.render(503, 2);
            quiet.render(503, 2);
            // Shorter periods while counts may be past them.
            for (test_chip* t : {&heard, &quiet}) {
                t->write(0, 0x00, 5);
                t->write(0, 0x06, 0x01);
                t->write(0, 0x0B, 0x02);
            }
            heard.render(500, 2);
            quiet.render(500, 2);
            quiet.write(0, 0x07, c.mixer);
            quiet.write(0, 0x08, c.level);
            auto expected = heard.render(3000, 2);
            auto got = quiet.render(3000, 2);
            EXPECT_TRUE(expected == got) << c.what << ", fidelity " << fidelity;
            EXPECT_GT(*std::max_element(got.begin(), got.end()),
                      *std::min_element(got.begin(), got.end()))
                << c.what << ": the source is audible";
        }
    }
}

}  // namespace
