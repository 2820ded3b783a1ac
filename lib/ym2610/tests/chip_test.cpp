// The chip as a whole: reset silencing every source, port decoding and the
// host's binding.
#include <gtest/gtest.h>

#include "lib/ym2610/tests/ym_test_support.h"

namespace {

// Every source at once: four FM channels, three SSG tones, six ADPCM-A
// channels and ADPCM-B.
void play_everything(test_chip& t) {
    t.host.memory[1].assign(0x10000, 0x35);
    t.host.memory[2].assign(0x10000, 0x53);
    for (uint32_t ch : {1u, 2u, 4u, 5u}) {
        t.simple_voice(ch, 600 + 50 * ch, 4, 1, 4);
        t.key(ch, 0xF);
    }
    for (uint8_t c = 0; c < 3; c++) {
        t.write(0, static_cast<uint8_t>(c * 2), static_cast<uint8_t>(100 + 20 * c));
        t.write(0, static_cast<uint8_t>(0x08 + c), 0x0F);
    }
    t.write(0, 0x07, 0x38);
    t.write(1, 0x01, 0x3F);
    for (uint8_t c = 0; c < 6; c++) {
        t.write(1, static_cast<uint8_t>(0x08 + c), 0xDF);
        t.write(1, static_cast<uint8_t>(0x10 + c), static_cast<uint8_t>(c * 0x10));
        t.write(1, static_cast<uint8_t>(0x20 + c), static_cast<uint8_t>(c * 0x10 + 0x0F));
    }
    t.write(1, 0x00, 0x3F);
    t.write(0, 0x14, 0xFF);
    t.write(0, 0x19, 0x00);
    t.write(0, 0x1A, 0x80);
    t.write(0, 0x1B, 0xFF);
    t.write(0, 0x11, 0xC0);
    t.write(0, 0x10, 0x90);
}

TEST(Ym2610Chip, reset_silences_every_channel) {
    test_chip t;
    play_everything(t);
    auto loud = t.render_all(3000);
    bool fm_adpcm = false, ssg = false;
    for (const auto& o : loud) {
        fm_adpcm |= o.data[0] != 0 && o.data[1] != 0;
        ssg |= o.data[2] != 0;
    }
    ASSERT_TRUE(fm_adpcm && ssg);
    ym2610_chip_reset(&t.chip);
    uint64_t reads_before = t.host.reads[1] + t.host.reads[2];
    for (const auto& o : t.render_all(20000)) {
        ASSERT_EQ(o.data[0], 0);
        ASSERT_EQ(o.data[1], 0);
        ASSERT_EQ(o.data[2], 0);
    }
    EXPECT_EQ(t.host.reads[1] + t.host.reads[2], reads_before) << "no sample fetched after reset";
    EXPECT_EQ(t.read(0) & 3, 0);
    EXPECT_EQ(t.read(2), 0);
}

TEST(Ym2610Chip, each_source_alone_reaches_its_output) {
    // FM and ADPCM go to the stereo pair, the SSG to the third output.
    struct source {
        const char* name;
        void (*start)(test_chip&);
        bool stereo, ssg;
    };
    const source sources[] = {
        {"fm",
         [](test_chip& t) {
             t.simple_voice(4, 800, 4);
             t.key(4, 0x1);
         },
         true, false},
        {"ssg",
         [](test_chip& t) {
             t.write(0, 0x02, 90);
             t.write(0, 0x07, 0x3D);
             t.write(0, 0x09, 0x0C);
         },
         false, true},
        {"adpcm-a",
         [](test_chip& t) {
             t.host.memory[1].assign(0x200, 0x35);
             t.write(1, 0x01, 0x3F);
             t.write(1, 0x0D, 0xDF);
             t.write(1, 0x00, 0x20);
         },
         true, false},
        {"adpcm-b",
         [](test_chip& t) {
             t.host.memory[2].assign(0x200, 0x35);
             t.write(0, 0x1A, 0x40);
             t.write(0, 0x1B, 0xFF);
             t.write(0, 0x11, 0xC0);
             t.write(0, 0x10, 0x80);
         },
         true, false},
    };
    for (const auto& s : sources) {
        test_chip t;
        s.start(t);
        bool stereo = false, ssg = false;
        for (const auto& o : t.render_all(500)) {
            stereo |= o.data[0] != 0 || o.data[1] != 0;
            ssg |= o.data[2] != 0;
        }
        EXPECT_EQ(stereo, s.stereo) << s.name;
        EXPECT_EQ(ssg, s.ssg) << s.name;
    }
}

TEST(Ym2610Chip, ports_latch_an_address_per_part) {
    test_chip t;
    // Address of part 1 does not disturb part 0's latch.
    ym2610_chip_write(&t.chip, 0, 0x05);
    ym2610_chip_write(&t.chip, 2, 0x01);
    ym2610_chip_write(&t.chip, 1, 0x0A);
    ym2610_chip_write(&t.chip, 1, 0x0B);  // the latch stays: the same register again
    ym2610_chip_write(&t.chip, 3, 0x2A);
    EXPECT_EQ(t.chip.regs[0][0x05], 0x0B);
    EXPECT_EQ(t.chip.regs[1][0x01], 0x2A);
    EXPECT_EQ(t.read(1), 0x0B);
    EXPECT_EQ(t.read(3), 0x00);
}

TEST(Ym2610Chip, init_binds_the_host_and_fidelity_picks_ssg_resampling) {
    test_chip t;
    EXPECT_EQ(t.host.engine, &t.chip);
    // A 5000 Hz square: averaged output takes in-between values at its
    // edges; point sampling gives only 0 and the level.
    for (uint8_t fidelity : {ym2610_fidelity_min, ym2610_fidelity_max}) {
        test_chip f;
        f.chip.fidelity = fidelity;
        ym2610_chip_apply_fidelity(&f.chip);
        f.write(0, 0x00, 25);
        f.write(0, 0x07, 0x3E);
        f.write(0, 0x08, 0x0F);
        auto s = f.render(1000, 2);
        double high = *std::max_element(s.begin(), s.end());
        bool between =
            std::any_of(s.begin(), s.end(), [&](double v) { return v != 0 && v != high; });
        EXPECT_EQ(between, fidelity == ym2610_fidelity_max);
    }
}

// The output is the same whether it is asked for a sample at a time or in
// long blocks, across writes between the blocks: LFO pitch and amplitude
// modulation, feedback, a channel released to silence and keyed on again,
// SSG and ADPCM changes.
TEST(Ym2610Chip, OutputDoesNotDependOnTheBlockSize) {
    test_chip whole, single;
    auto both = [&](auto action) {
        action(whole);
        action(single);
    };
    both([](test_chip& t) {
        play_everything(t);
        t.write(0, 0x22, 0x0F);  // LFO on, fastest
        t.write(0, 0xB5, 0xF7);  // channel 1: AM 3, PM 7
        t.write(1, 0xB5, 0xC5);  // channel 4: PM 5
        t.write(0, 0xB6, 0x3C);  // channel 2: feedback 7, algorithm 4
        t.write(0, 0xB6, 0xC7);  // channel 2: PM 7
        for (uint32_t op = 0; op < 4; op++) {
            t.op_write(5, op, 0x60, 0x0B);  // channel 5: slow decay to level 5,
            t.op_write(5, op, 0x80, 0x53);  // slow release
        }
    });
    auto actions = std::vector<std::pair<size_t, void (*)(test_chip&)>>{
        {1000, [](test_chip& t) { t.key(2, 0); }},
        {3000,
         [](test_chip& t) {
             t.key(2, 0xF);
             t.key(5, 0);
         }},
        {700, [](test_chip& t) { t.write(0, 0x00, 7); }},
        {900, [](test_chip& t) { t.write(1, 0x00, 0x01); }},
        {2500, [](test_chip&) {}},
    };
    for (const auto& [samples, action] : actions) {
        auto expected = whole.render_all(samples);
        for (size_t i = 0; i < samples; i++) {
            ym2610_output o;
            ym2610_chip_generate(&single.chip, &o, 1);
            for (int k = 0; k < 3; k++)
                ASSERT_EQ(o.data[k], expected[i].data[k]) << "sample " << i << " output " << k;
        }
        both(action);
    }
}

}  // namespace
