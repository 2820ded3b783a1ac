// The frame loop driving the real execution core and 68000 interpreter: small
// programs in the system ROM run while recording stand-ins of the video chip,
// the sound side and the front end note the cycle of every call.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/bus.h"
#include "driver/driver.h"
#include "tests/driver/doubles/machine_doubles.h"
#include "tests/driver/rom_fixture.h"

namespace {

constexpr int64_t frame_cycles = 202752;
// The longest instruction of the programs below takes fewer cycles, so a
// slice never overshoots its end by this much.
constexpr int64_t slack = 40;

// Counts its starts in work RAM, then loops forever without a kick.
const std::vector<uint8_t> never_kicks = {
    0x52, 0x79, 0x00, 0x10, 0x00, 0x00,  // addq.w #1,($100000).l
    0x60, 0xFE,                          // bra.s *
};

// Counts its starts, then writes the watchdog about once a frame (a delay loop
// of 11000 x 18 cycles between writes).
const std::vector<uint8_t> kicks_every_frame = {
    0x52, 0x79, 0x00, 0x10, 0x00, 0x00,  // addq.w #1,($100000).l
    0x13, 0xC0, 0x00, 0x30, 0x00, 0x01,  // loop: move.b d0,($300001).l
    0x22, 0x3C, 0x00, 0x00, 0x2A, 0xF8,  // move.l #11000,d1
    0x53, 0x81,                          // inner: subq.l #1,d1
    0x66, 0xFC,                          // bne.s inner
    0x60, 0xEE,                          // bra.s loop
};

const entry_table_row no_rows[1] = {};

struct MachineTiming : testing::Test {
    std::string err;

    int run(const std::vector<uint8_t>& program, std::vector<std::string> args,
            std::vector<int32_t> frame_results = {}, int64_t raster_due = INT64_MAX) {
        temp_dir roms;
        write_rom_set(roms, program);
        doubles::reset();
        doubles::frame_results = frame_results;
        doubles::raster_due = raster_due;
        // Work RAM outlives a run; the start counter begins at 0 for each.
        if (write_pages[0x10]) bus_write16(0x100000, 0);
        args.insert(args.begin(), {"quillon", "--rom-path", roms.path, "--headless"});
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        testing::internal::CaptureStderr();
        int status = runtime_main(static_cast<int32_t>(args.size()), argv.data(),
                                  &varnock_descriptor, no_rows, 0);
        err = testing::internal::GetCapturedStderr();
        return status;
    }

    static uint16_t starts() { return bus_read16(0x100000); }

    // Every drawn line and VBLANK came once the 68000 had reached its cycle,
    // and not much later.
    static void expect_line_timing(int64_t frames) {
        auto lines = doubles::calls_named("render_line");
        ASSERT_EQ(static_cast<int64_t>(lines.size()), frames * 224);
        for (size_t k = 0; k < lines.size(); ++k) {
            int64_t start =
                static_cast<int64_t>(k / 224) * frame_cycles + 12288 + lines[k].arg * 768;
            ASSERT_GE(lines[k].cycles, start) << "call " << k;
            ASSERT_LT(lines[k].cycles, start + slack) << "call " << k;
        }
        auto vblanks = doubles::calls_named("video_vblank");
        ASSERT_EQ(static_cast<int64_t>(vblanks.size()), frames);
        for (size_t f = 0; f < vblanks.size(); ++f) {
            int64_t at = static_cast<int64_t>(f) * frame_cycles + 184894;
            EXPECT_GE(vblanks[f].cycles, at);
            EXPECT_LT(vblanks[f].cycles, at + slack);
        }
    }
};

TEST_F(MachineTiming, LinesAndVblankOfThreeFrames) {
    ASSERT_EQ(run(never_kicks, {"--frames", "3"}), 0) << err;
    expect_line_timing(3);
    EXPECT_EQ(frame_start_cycle, 3 * frame_cycles);
    EXPECT_GE(cpu_state.cycles, 3 * frame_cycles);
    EXPECT_LT(cpu_state.cycles, 3 * frame_cycles + slack);
    EXPECT_EQ(starts(), 1);
    EXPECT_EQ(cpu_state.pc, 0xC00106u);  // in the loop
}

TEST_F(MachineTiming, FrameCountsAndAQuitOnTheFirstCall) {
    const struct {
        std::vector<std::string> args;
        std::vector<int32_t> frame_results;
        int64_t frames_run;
    } rows[] = {
        {{"--frames", "0"}, {}, 0},
        {{"--frames", "1"}, {}, 1},
        {{}, {0}, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.frames_run);
        ASSERT_EQ(run(never_kicks, r.args, r.frame_results), 0) << err;
        expect_line_timing(r.frames_run);
        EXPECT_EQ(frame_start_cycle, r.frames_run * frame_cycles);
        if (r.frames_run == 0) {
            EXPECT_EQ(cpu_state.cycles, 0);
            EXPECT_EQ(starts(), 0);  // the 68000 never ran
        }
    }
}

TEST_F(MachineTiming, ProgramThatNeverKicksIsResetEvery1622015Cycles) {
    ASSERT_EQ(run(never_kicks, {"--frames", "20"}), 0) << err;
    auto resets = doubles::calls_named("video_reset");
    ASSERT_EQ(resets.size(), 3u);  // power-on and two watchdog resets
    EXPECT_EQ(resets[0].cycles, 0);
    for (size_t k = 1; k < resets.size(); ++k) {
        EXPECT_GE(resets[k].cycles, resets[k - 1].cycles + 1622015);
        EXPECT_LT(resets[k].cycles, resets[k - 1].cycles + 1622015 + slack);
    }
    EXPECT_EQ(starts(), 3);  // restarted from the system ROM each time
    expect_line_timing(20);
    EXPECT_EQ(frame_start_cycle, 20 * frame_cycles);
}

TEST_F(MachineTiming, ProgramThatKicksEveryFrameIsNeverReset) {
    ASSERT_EQ(run(kicks_every_frame, {"--frames", "40"}), 0) << err;
    EXPECT_EQ(doubles::calls_named("video_reset").size(), 1u);
    EXPECT_EQ(starts(), 1);
    EXPECT_GT(watchdog_deadline, 39 * frame_cycles + 1622015);
    expect_line_timing(40);
}

TEST_F(MachineTiming, RasterTimerExpirySplitsASlice) {
    // Due in the middle of line 40: the expiry comes right at that cycle,
    // and the line after it is still drawn on time.
    const int64_t due = 12288 + 40 * 768 + 300;
    ASSERT_EQ(run(never_kicks, {"--frames", "1"}, {}, due), 0) << err;
    auto expiries = doubles::calls_named("raster_timer_expire");
    ASSERT_EQ(expiries.size(), 1u);
    EXPECT_GE(expiries[0].cycles, due);
    EXPECT_LT(expiries[0].cycles, due + slack);
    expect_line_timing(1);
}

}  // namespace
