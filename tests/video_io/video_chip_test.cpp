// Video chip registers, the raster timer, VBLANK and auto-animation.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/machine.h"
#include "tests/video_io/doubles.h"
#include "video_io/video.h"

namespace {

// These are the write addresses. A read at the same place can return something else: the reload
// registers read back as the VRAM word and the acknowledge register as the modulo.
constexpr uint32_t reg_address = 0x3C0000;
constexpr uint32_t reg_data = 0x3C0002;
constexpr uint32_t reg_modulo = 0x3C0004;
constexpr uint32_t reg_mode = 0x3C0006;
constexpr uint32_t reg_reload_high = 0x3C0008;
constexpr uint32_t reg_reload_low = 0x3C000A;
constexpr uint32_t reg_acknowledge = 0x3C000C;

// Both resets are needed before a test: video_reset() keeps pending_irq, so clearing interrupts
// raised by an earlier test is left to reset_doubles().
class VideoChip : public ::testing::Test {
protected:
    void SetUp() override {
        reset_doubles();
        video_reset();
    }

    // Moves the CPU clock to cycle and leaves it there, then reads the mode register. The shift
    // drops the low seven bits, which hold the animation frame, and keeps the nine-bit line
    // counter.
    static uint16_t counter_bits(int64_t cycle) {
        cpu_state.cycles = cycle;
        return uint16_t(video_reg_read(0x3C0006) >> 7);
    }
};

TEST_F(VideoChip, ResetValues) {
    // Non-default values go in first, so a reset that skips a field is caught. The last VRAM word
    // checks that clearing reaches the end of the array.
    video.vram[0x1234] = 7;
    video.vram[0xFFFF] = 9;
    video.vram_modulo = 5;
    video.anim_frame = 3;
    video.raster_timer_deadline = 100;
    video_reset();
    EXPECT_EQ(video.vram[0x1234], 0);
    EXPECT_EQ(video.vram[0xFFFF], 0);
    EXPECT_EQ(video.vram_address, 0);
    EXPECT_EQ(video.vram_modulo, 1);
    EXPECT_EQ(video.anim_frame, 0);
    EXPECT_EQ(video.timer_reload, 0u);
    // INT64_MAX means that no deadline is set. Disarming has no nearer event to announce, so no
    // target may be lowered.
    EXPECT_EQ(raster_timer_due(), INT64_MAX);
    EXPECT_TRUE(calls.lowered_targets.empty());
}

// The step adds the modulo to the low 15 bits and keeps bit 15. From 0x8000 with modulo 0xFFFF the
// low bits become 0x7FFF, and with the bank bit the result is 0xFFFF. In the upper bank only the
// low 11 bits choose the word, so 0xF123 writes index 0x8123, yet the address register keeps its
// full value and goes on to 0xF124.
TEST_F(VideoChip, DataWritesStepTheAddressInsideItsBank) {
    struct step_case {
        uint16_t address, modulo;
        uint32_t written_index;
        uint16_t next_address;
    };
    const step_case cases[] = {
        {0x0000, 1, 0x0000, 0x0001},
        {0x7FFF, 1, 0x7FFF, 0x0000},          // wraps inside the lower bank
        {0x87FF, 1, 0x8000 | 0x7FF, 0x8800},  // 0x8800 addresses word 0x8000
        {0x8800, 1, 0x8000, 0x8801},
        {0x1000, 0, 0x1000, 0x1000},       // modulo 0 stays put
        {0x1000, 0xFFFF, 0x1000, 0x0FFF},  // steps backwards
        {0x8000, 0xFFFF, 0x8000, 0xFFFF},  // backwards, the bank bit kept
        {0x8000, 0x20, 0x8000, 0x8020},
        {0xF123, 1, 0x8000 | 0x123, 0xF124},
    };
    for (const step_case& c : cases) {
        SCOPED_TRACE(c.address);
        // Several cases write index 0x8000. Without a reset for each case, a 0xBEEF left by an
        // earlier one would hide a missing write.
        video_reset();
        video_reg_write(reg_modulo, c.modulo);
        video_reg_write(reg_address, c.address);
        video_reg_write(reg_data, 0xBEEF);
        EXPECT_EQ(video.vram[c.written_index], 0xBEEF);
        EXPECT_EQ(video.vram_address, c.next_address);
    }
}

TEST_F(VideoChip, ModuloZeroWritesTheSameWordAgain) {
    video_reg_write(reg_modulo, 0);
    video_reg_write(reg_address, 0x0042);
    video_reg_write(reg_data, 1);
    video_reg_write(reg_data, 2);
    video_reg_write(reg_data, 3);
    EXPECT_EQ(video.vram[0x42], 3);
    EXPECT_EQ(video.vram[0x43], 0);
}

TEST_F(VideoChip, RegisterReadsAndMirrors) {
    video.vram[0x0100] = 0x1234;
    video.vram[0x8001] = 0x5678;
    video_reg_write(reg_address, 0x0100);
    video_reg_write(reg_modulo, 0x0077);
    video_reg_write(reg_reload_high, 0xAAAA);
    video_reg_write(reg_reload_low, 0xBBBB);
    struct read_case {
        uint32_t address;
        uint16_t expected;
    };
    const read_case cases[] = {
        {0x3C0000, 0x1234}, {0x3C0002, 0x1234}, {0x3C0004, 0x0077},
        {0x3C0008, 0x1234},  // the VRAM word, not the reload
        {0x3C000A, 0x1234}, {0x3C000C, 0x0077}, {0x3C0010, 0x1234},
        {0x3C0014, 0x0077}, {0x3DFFF4, 0x0077},
    };
    // Reads repeat every 8 bytes, so 0x3C000C gives the modulo like 0x3C0004. They also leave the
    // address alone: the VRAM word stays 0x1234 throughout although the modulo is 0x77.
    for (const read_case& c : cases)
        EXPECT_EQ(video_reg_read(c.address), c.expected) << std::hex << c.address;
    EXPECT_EQ(video.timer_reload, 0xAAAABBBBu);

    video_reg_write(0x3C0010, 0x8801);  // writes repeat every 16 bytes
    // Address 0x8801 selects index 0x8000 | 0x001, the word set to 0x5678 above.
    EXPECT_EQ(video_reg_read(0x3C0000), 0x5678);
}

TEST_F(VideoChip, IgnoredRegisterChangesNothing) {
    video_reg_write(reg_address, 0x0123);
    video_reg_write(reg_mode, 0x0510);
    // Comparing the whole structure with a copy also covers fields added to the chip later.
    video_chip before = video;
    for (uint32_t address : {0x3C000Eu, 0x3C001Eu, 0x3DFFFEu}) {
        video_reg_write(address, 0xFFFF);
        EXPECT_EQ(0, std::memcmp(&before, &video, sizeof video)) << std::hex << address;
    }
    EXPECT_EQ(calls.sync_irq_calls, 0);
}

TEST_F(VideoChip, ModeWriteFields) {
    video.anim_countdown = 9;
    video.anim_frame = 4;
    // The high byte is the speed, bits 4 to 7 are the timer control and bit 3 disables the
    // animation. The low three bits are dropped, as the write of 0x0007 below shows. A running
    // countdown and the current frame survive the write.
    video_reg_write(reg_mode, 0x12FF);
    EXPECT_EQ(video.anim_speed, 0x12);
    EXPECT_EQ(video.timer_control, 0xF0);
    EXPECT_EQ(video.anim_disabled, 1);
    EXPECT_EQ(video.anim_countdown, 9);
    EXPECT_EQ(video.anim_frame, 4);
    EXPECT_EQ(raster_timer_due(), INT64_MAX);  // control bits alone never arm
    video_reg_write(reg_mode, 0x0007);
    EXPECT_EQ(video.timer_control, 0);
    EXPECT_EQ(video.anim_disabled, 0);
}

// Lines -16 to 247 of a frame, with the frame start advanced before the
// rest of line 247 as the driver does.
TEST_F(VideoChip, LineCounterOverAFrame) {
    const int64_t f = 5 * cycles_per_frame;
    frame_start_cycle = f;
    for (int line = -16; line <= 246; line++) {
        int64_t start = f + (line + 16) * cycles_per_line;
        uint16_t expected = line <= 239 ? uint16_t(0x110 + line) : uint16_t(0xF8 + (line - 240));
        EXPECT_EQ(counter_bits(start), expected) << "line " << line;
        EXPECT_EQ(counter_bits(start + 767), expected) << "line " << line;
    }
    EXPECT_EQ(counter_bits(f), 0x100);
    EXPECT_EQ(counter_bits(f + 16 * 768), 0x110);
    EXPECT_EQ(counter_bits(f + 240 * 768 + 574), 0x1F0);  // VBLANK
    EXPECT_EQ(counter_bits(f + 262 * 768 + 100), 0xFE);   // line 246

    int64_t line_247 = f + 263 * cycles_per_line;
    frame_start_cycle = f + cycles_per_frame;
    EXPECT_EQ(counter_bits(line_247), 0xFF);       // -768 / 768 = -1
    EXPECT_EQ(counter_bits(line_247 + 1), 0x100);  // truncated toward zero
    EXPECT_EQ(counter_bits(line_247 + 767), 0x100);
    EXPECT_EQ(counter_bits(f + cycles_per_frame), 0x100);  // next line -16
}

TEST_F(VideoChip, LineCounterCarriesTheAnimationFrame) {
    video.anim_frame = 13;
    cpu_state.cycles = 16 * cycles_per_line;  // line 0
    EXPECT_EQ(video_reg_read(0x3C0006), 0x8805);
    EXPECT_EQ(video_reg_read(0x3C000E), 0x8805);
}

TEST_F(VideoChip, ReloadLowWordArmsOnlyWithItsBit) {
    cpu_state.cycles = 1000;
    video_reg_write(reg_reload_high, 0);
    video_reg_write(reg_reload_low, 99);
    EXPECT_EQ(raster_timer_due(), INT64_MAX);

    video_reg_write(reg_mode, 0x20);
    video_reg_write(reg_reload_high, 0x0001);  // the high word never arms
    EXPECT_EQ(raster_timer_due(), INT64_MAX);
    video_reg_write(reg_reload_low, 0x0000);
    // The deadline is the current cycle plus two cycles for each of reload + 1 counts: 1000 + 2 *
    // 65537 = 132074.
    int64_t expected = 1000 + 2 * (0x10000 + 1);
    EXPECT_EQ(raster_timer_due(), expected);
    ASSERT_EQ(calls.lowered_targets, std::vector<int64_t>{expected});

    video_reg_write(reg_reload_high, 0);
    // A new low word replaces the pending deadline and counts from the current clock, not from the
    // old deadline.
    cpu_state.cycles = 2000;
    video_reg_write(reg_reload_low, 0);  // reload 0: two cycles ahead
    EXPECT_EQ(raster_timer_due(), 2002);
    EXPECT_EQ(calls.lowered_targets.back(), 2002);
}

TEST_F(VideoChip, AllOnesReloadSwitchesTheTimerOff) {
    video_reg_write(reg_mode, 0x20);
    video_reg_write(reg_reload_low, 10);
    ASSERT_NE(raster_timer_due(), INT64_MAX);
    calls.lowered_targets.clear();
    video_reg_write(reg_reload_high, 0xFFFF);
    // The low word completes 0xFFFFFFFF, which cancels the deadline armed above instead of setting
    // a distant one.
    video_reg_write(reg_reload_low, 0xFFFF);
    EXPECT_EQ(raster_timer_due(), INT64_MAX);
    EXPECT_TRUE(calls.lowered_targets.empty());
}

TEST_F(VideoChip, LargestReloadCountsInSixtyFourBits) {
    video_reg_write(reg_mode, 0x20);
    video_reg_write(reg_reload_high, 0xFFFF);
    cpu_state.cycles = 7;
    video_reg_write(reg_reload_low, 0xFFFE);
    // The reload is 0xFFFFFFFE, so adding one still fits in 32 bits but doubling does not. The sum
    // has to be made in 64 bits.
    EXPECT_EQ(raster_timer_due(), 7 + 2 * int64_t(0xFFFFFFFF));
}

TEST_F(VideoChip, ExpiryRaisesAndReArmsFromTheOldDeadline) {
    struct expiry_case {
        uint16_t control;
        bool raises;
        bool rearms;
    };
    const expiry_case cases[] = {
        {0x00, false, false},
        {0x10, true, false},
        {0x80, false, true},
        {0x90, true, true},
    };
    for (const expiry_case& c : cases) {
        SCOPED_TRACE(c.control);
        // Clears the timer interrupt that the previous case raised; the case with control 0x80
        // expects it clear.
        reset_doubles();
        video_reset();
        video_reg_write(reg_mode, uint16_t(0x20 | c.control));
        cpu_state.cycles = 100;
        video_reg_write(reg_reload_low, 49);  // 100 cycles
        ASSERT_EQ(raster_timer_due(), 200);
        cpu_state.cycles = 230;  // the slice overshot the deadline
        calls.lowered_targets.clear();
        raster_timer_expire();
        EXPECT_EQ((pending_irq & irq_timer) != 0, c.raises);
        EXPECT_EQ(calls.sync_irq_calls, c.raises ? 1 : 0);  // raised through the core
        if (c.rearms) {
            // The next deadline is 200 + 100, not 230 + 100, so a late expiry does not make the
            // timer drift.
            EXPECT_EQ(raster_timer_due(), 300);
            EXPECT_EQ(calls.lowered_targets, std::vector<int64_t>{300});
        } else {
            EXPECT_EQ(raster_timer_due(), INT64_MAX);
            EXPECT_TRUE(calls.lowered_targets.empty());
        }
    }
}

TEST_F(VideoChip, ExpiryWithAllOnesReloadStaysOff) {
    video_reg_write(reg_mode, 0x20 | 0x80 | 0x10);
    video_reg_write(reg_reload_low, 10);
    video_reg_write(reg_reload_high, 0xFFFF);
    // Set directly because writing the low word through the register would disarm the timer at
    // once, and the expiry would not start from an armed timer. The interrupt is still raised.
    video.timer_reload = 0xFFFFFFFF;
    calls.lowered_targets.clear();
    raster_timer_expire();
    EXPECT_EQ(raster_timer_due(), INT64_MAX);
    EXPECT_TRUE(calls.lowered_targets.empty());
    EXPECT_TRUE(pending_irq & irq_timer);
}

TEST_F(VideoChip, VblankRaisesAndArmsWithItsBit) {
    cpu_state.cycles = 184894;
    video_vblank();
    EXPECT_EQ(pending_irq, irq_vblank);
    EXPECT_EQ(calls.sync_irq_calls, 1);
    EXPECT_EQ(raster_timer_due(), INT64_MAX);

    video_reg_write(reg_mode, 0x40);
    // Bit 0x40 arms at VBLANK, so this write only stores the reload. The VBLANK then sets 2 * (383
    // + 1) = 768 cycles, one line.
    video_reg_write(reg_reload_low, 383);
    EXPECT_EQ(raster_timer_due(), INT64_MAX);
    video_vblank();
    EXPECT_EQ(raster_timer_due(), 184894 + 768);
    EXPECT_EQ(calls.lowered_targets, std::vector<int64_t>{184894 + 768});
}

TEST_F(VideoChip, AnimationAdvancesEverySpeedPlusOneVblanks) {
    struct anim_case {
        uint16_t mode;
        std::vector<uint8_t> frames;  // anim_frame after each VBLANK
    };
    const anim_case cases[] = {
        {0x0000, {1, 2, 3, 4, 5, 6}},
        {0x0200, {1, 1, 1, 2, 2, 2}},  // the first step reloads the countdown
        {0x0208, {0, 0, 0, 0, 0, 0}},  // disabled
    };
    for (const anim_case& c : cases) {
        // Zeroes the countdown, so the first VBLANK steps the frame. At speed 2 that step reloads
        // 2, and the next two VBLANKs only count down.
        video_reset();
        video_reg_write(reg_mode, c.mode);
        std::vector<uint8_t> seen;
        for (size_t i = 0; i < c.frames.size(); i++) {
            video_vblank();
            seen.push_back(video.anim_frame);
        }
        EXPECT_EQ(seen, c.frames) << std::hex << c.mode;
    }
}

TEST_F(VideoChip, NewSpeedWaitsForTheRunningCountdown) {
    video_reg_write(reg_mode, 0x0300);
    video_vblank();  // frame 1, countdown 3
    // The countdown of 3 goes on: three VBLANKs bring it to 0 and the fourth steps the frame.
    // Speed 0 is loaded at that step, so the frame then advances at each VBLANK.
    video_reg_write(reg_mode, 0x0000);
    video_vblank();
    video_vblank();
    video_vblank();
    EXPECT_EQ(video.anim_frame, 1);
    video_vblank();
    EXPECT_EQ(video.anim_frame, 2);
    video_vblank();
    EXPECT_EQ(video.anim_frame, 3);
}

TEST_F(VideoChip, AnimationFrameWrapsAt256) {
    video.anim_frame = 255;
    video_vblank();
    EXPECT_EQ(video.anim_frame, 0);
}

TEST_F(VideoChip, AcknowledgeClearsItsBitsAndAlwaysSyncs) {
    struct ack_case {
        uint16_t value;
        uint8_t left;
    };
    // The bits are acknowledged in reverse order: bit 0 clears pending bit 4, bit 1 clears 2 and
    // bit 2 clears 1. Higher bits are ignored, and a write that clears nothing still syncs.
    const ack_case cases[] = {
        {0x0000, 7}, {0x0001, 3}, {0x0002, 5}, {0x0004, 6}, {0x0007, 0}, {0xFFF8, 7},
    };
    for (const ack_case& c : cases) {
        pending_irq = 7;
        calls.sync_irq_calls = 0;
        video_reg_write(reg_acknowledge, c.value);
        EXPECT_EQ(pending_irq, c.left) << c.value;
        EXPECT_EQ(calls.sync_irq_calls, 1);
    }
}

TEST_F(VideoChip, ResetLeavesPendingInterruptsAlone) {
    // All three bits are set so that a reset clearing any of them fails the test.
    pending_irq = 7;
    video_reset();
    EXPECT_EQ(pending_irq, 7);
}

}  // namespace
