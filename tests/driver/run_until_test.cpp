/*
 * Checks how run_until cuts the 68000's run into slices that end at the raster timer's due cycle,
 * the watchdog deadline or the target, and what machine_reset and watchdog_kick change. Test
 * doubles stand in for the processor, timer and other devices: they log calls with argument and
 * cycle count, and hooks let a test overshoot, stop early or re-arm the timer. The tests share
 * global state with the driver, so the cycle counter, deadline and log must be set before each
 * run.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/driver.h"
#include "tests/driver/doubles/machine_doubles.h"

namespace {

// The full sequence of device calls one machine reset makes, in order.
const std::vector<std::string> reset_chain = {
    "bus_reset",        "video_reset", "palette_select_bank", "fix_select_system",
    "audio_select_rom", "audio_reset", "cpu_reset",
};

// Filter for the log: keeps the calls that show timing, with cpu_reset standing for the whole
// reset chain.
const std::vector<std::string> timed = {"execute_until", "raster_timer_expire", "cpu_reset"};

// Starts at cycle 1000 with a full watchdog period ahead, so runs of a few thousand cycles meet
// the watchdog only when a test moves the deadline.
struct RunUntil : testing::Test {
    void SetUp() override {
        doubles::reset();
        cpu_state.cycles = 1000;
        watchdog_deadline = 1000 + watchdog_period;
        pending_irq = 0;
    }
    // The targets handed to execute_until, which may differ from the cycles where the slices
    // really stopped.
    std::vector<int64_t> slice_ends() {
        std::vector<int64_t> out;
        for (const doubles::call& c : doubles::calls_named("execute_until")) out.push_back(c.arg);
        return out;
    }
};

// A target equal to the counter counts as reached. That test comes before the events, so an
// overdue timer and watchdog both wait for the next real run.
TEST_F(RunUntil, ReachedTargetDoesNothingEvenWhenOverdue) {
    doubles::raster_due = 10;
    watchdog_deadline = 20;
    for (int64_t target : {1000, 999, -5}) {
        run_until(target);
        EXPECT_TRUE(doubles::calls.empty()) << target;
    }
    EXPECT_EQ(cpu_state.cycles, 1000);
}

TEST_F(RunUntil, PlainRunIsOneSlice) {
    run_until(5000);
    EXPECT_EQ(slice_ends(), (std::vector<int64_t>{5000}));
    EXPECT_EQ(cpu_state.cycles, 5000);
    EXPECT_EQ(doubles::names(), (std::vector<std::string>{"execute_until"}));
}

TEST_F(RunUntil, RasterExpirySplitsTheSlice) {
    doubles::raster_due = 3000;
    run_until(5000);
    EXPECT_EQ(doubles::names(timed),
              (std::vector<std::string>{"execute_until", "raster_timer_expire", "execute_until"}));
    EXPECT_EQ(slice_ends(), (std::vector<int64_t>{3000, 5000}));
    EXPECT_EQ(doubles::calls_named("raster_timer_expire")[0].cycles, 3000);
}

TEST_F(RunUntil, TimerStillDueExpiresAgainWithoutRunning) {
    // The first slice overshoots the due cycle by 250; each expiry re-arms
    // 100 cycles later, the third stops the timer. The two re-armed expiries
    // lie behind the counter, so they come without the 68000 running.
    int slices = 0, expiries = 0;
    doubles::raster_due = 2000;
    doubles::execute = [&slices](int64_t target) {
        cpu_state.cycles = target + (slices++ == 0 ? 250 : 0);
    };
    // The first slice ends at 2250. Expiries due at 2000, 2100 and 2200 all lie behind that, and
    // the third sets INT64_MAX, which leaves 3000 as the next slice end.
    doubles::raster_expire = [&expiries] {
        doubles::raster_due = ++expiries < 3 ? doubles::raster_due + 100 : INT64_MAX;
    };
    run_until(3000);
    EXPECT_EQ(
        doubles::names(timed),
        (std::vector<std::string>{"execute_until", "raster_timer_expire", "raster_timer_expire",
                                  "raster_timer_expire", "execute_until"}));
    EXPECT_EQ(slice_ends(), (std::vector<int64_t>{2000, 3000}));
    EXPECT_EQ(cpu_state.cycles, 3000);
}

TEST_F(RunUntil, EarlyReturnTakesANewSliceWithTheNewDueCycle) {
    // The game arms the timer for 1500 during the slice; the executor stops there.
    int calls = 0;
    doubles::execute = [&calls](int64_t target) {
        if (calls++ == 0) {
            cpu_state.cycles = 1500;
            doubles::raster_due = 1500;
        } else {
            cpu_state.cycles = target;
        }
    };
    run_until(4000);
    // Both slices aim at 4000, as no earlier event was known when either began. The expiry between
    // them shows that the due cycle is read again after a slice.
    EXPECT_EQ(slice_ends(), (std::vector<int64_t>{4000, 4000}));
    EXPECT_EQ(doubles::names(timed),
              (std::vector<std::string>{"execute_until", "raster_timer_expire", "execute_until"}));
}

TEST_F(RunUntil, WatchdogDeadlineAtTheTargetResetsBeforeReturning) {
    watchdog_deadline = 5000;
    pending_irq = irq_vblank | irq_timer;
    run_until(5000);
    std::vector<std::string> expected{"execute_until"};
    expected.insert(expected.end(), reset_chain.begin(), reset_chain.end());
    EXPECT_EQ(doubles::names(), expected);
    // The reset replaces the pending requests: vertical blank and timer are dropped.
    EXPECT_EQ(pending_irq, irq_reset);
    EXPECT_EQ(watchdog_deadline, 5000 + watchdog_period);
    EXPECT_EQ(cpu_state.cycles, 5000);
}

TEST_F(RunUntil, OvershootingSliceCountsTheNewDeadlineFromTheCounter) {
    watchdog_deadline = 3000;
    doubles::execute = [](int64_t target) { cpu_state.cycles = target + 37; };
    run_until(8000);
    EXPECT_EQ(slice_ends(), (std::vector<int64_t>{3000, 8000}));
    ASSERT_EQ(doubles::calls_named("cpu_reset").size(), 1u);
    // The slice aimed at 3000 stops at 3037, and the new period counts from there, not from the
    // missed deadline.
    EXPECT_EQ(doubles::calls_named("cpu_reset")[0].cycles, 3037);
    EXPECT_EQ(watchdog_deadline, 3037 + watchdog_period);
}

// The kick at 2990 moves the deadline while the slice runs, so run_until must read it again
// afterwards; a copy taken before the slice would cause a reset at 3000.
TEST_F(RunUntil, KicksDuringTheSliceMoveTheDeadline) {
    watchdog_deadline = 3000;
    doubles::execute = [](int64_t target) {
        cpu_state.cycles = target - 10;
        watchdog_kick();
        cpu_state.cycles = target;
    };
    run_until(3000);
    EXPECT_TRUE(doubles::calls_named("cpu_reset").empty());
    EXPECT_EQ(watchdog_deadline, 2990 + watchdog_period);
}

// The second deadline follows from the first reset, and the last 5 cycles get a slice of their
// own.
TEST_F(RunUntil, TwoWatchdogResetsInOneCall) {
    run_until(1000 + 2 * watchdog_period + 5);
    EXPECT_EQ(slice_ends(),
              (std::vector<int64_t>{1000 + watchdog_period, 1000 + 2 * watchdog_period,
                                    1000 + 2 * watchdog_period + 5}));
    auto resets = doubles::calls_named("cpu_reset");
    ASSERT_EQ(resets.size(), 2u);
    EXPECT_EQ(resets[1].cycles, 1000 + 2 * watchdog_period);
}

// The deadline 900 is already behind the counter at 1000, so the reset comes first, at 1000, and
// the run to 2000 follows.
TEST_F(RunUntil, OverdueWatchdogResetsWithoutRunning) {
    watchdog_deadline = 900;
    run_until(2000);
    EXPECT_EQ(doubles::names(timed), (std::vector<std::string>{"cpu_reset", "execute_until"}));
    EXPECT_EQ(doubles::calls_named("cpu_reset")[0].cycles, 1000);
}

TEST(MachineReset, ChainInOrderWithItsArguments) {
    doubles::reset();
    cpu_state.cycles = 123456;
    pending_irq = 0x03;
    machine_reset();
    EXPECT_EQ(doubles::names(), reset_chain);
    EXPECT_EQ(doubles::calls_named("palette_select_bank")[0].arg, 0);
    EXPECT_EQ(doubles::calls_named("fix_select_system")[0].arg, 1);
    EXPECT_EQ(doubles::calls_named("audio_select_rom")[0].arg, 1);
    EXPECT_EQ(pending_irq, irq_reset);
    EXPECT_EQ(watchdog_deadline, 123456 + watchdog_period);
    // A reset doesn't turn back time: the counter runs on, and the new deadline is measured from
    // it.
    EXPECT_EQ(cpu_state.cycles, 123456);
}

TEST(WatchdogKick, MovesTheDeadlineFromTheCounter) {
    cpu_state.cycles = 77;
    watchdog_deadline = 5;
    watchdog_kick();
    // The period is written as a number here because the other tests use watchdog_period itself
    // and would pass with a changed value.
    EXPECT_EQ(watchdog_deadline, 77 + 1622015);
}

}  // namespace
