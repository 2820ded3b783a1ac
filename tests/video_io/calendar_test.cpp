// The calendar chip: commands shifted in serially, the time register, and
// the TP and 1 Hz outputs on 68000 time.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>

#include "tests/video_io/doubles.h"
#include "video_io/io.h"

namespace {

constexpr uint32_t control = 0x380051;
constexpr uint32_t status_a = 0x320001;

enum : uint8_t { data_bit = 1, clk_bit = 2, stb_bit = 4 };

class Calendar : public ::testing::Test {
protected:
    void SetUp() override {
        reset_doubles();
        io_reset(1);
    }

    // One data bit with a CLK rising edge.
    static void clock_in(int bit) {
        io_write8(control, uint8_t(bit));
        io_write8(control, uint8_t(bit | clk_bit));
        io_write8(control, uint8_t(bit));
    }

    static void command(uint8_t number) {
        for (int i = 0; i < 4; i++) clock_in((number >> i) & 1);
        io_write8(control, stb_bit);
        io_write8(control, 0);
    }

    static int data_out() { return io_read8(status_a) >> 7; }
    static int tp_out() { return (io_read8(status_a) >> 6) & 1; }
};

TEST(CalendarTime, PacksTheExampleDate) {
    struct tm t = {};
    t.tm_year = 2024 - 1900;
    t.tm_mon = 2;  // March
    t.tm_mday = 9;
    t.tm_wday = 6;  // Saturday
    t.tm_hour = 13;
    t.tm_min = 5;
    t.tm_sec = 7;
    EXPECT_EQ(rtc_pack_time(&t), 0x243609130507u);

    t.tm_year = 1999 - 1900;
    t.tm_mon = 11;
    t.tm_mday = 31;
    t.tm_wday = 5;
    t.tm_hour = 23;
    t.tm_min = 59;
    t.tm_sec = 59;
    EXPECT_EQ(rtc_pack_time(&t), 0x99C531235959u);
}

// True when packed is the local time of some second from before to after.
bool host_time_between(uint64_t packed, time_t before, time_t after) {
    for (time_t t = before; t <= after; t++) {
        struct tm local;
        if (localtime_r(&t, &local) && rtc_pack_time(&local) == packed) return true;
    }
    return false;
}

TEST(CalendarTime, HostTimeIsTheLocalClock) {
    time_t before = time(nullptr);
    uint64_t packed = rtc_host_time();
    time_t after = time(nullptr);
    EXPECT_TRUE(host_time_between(packed, before, after)) << std::hex << packed;
}

// Run by CTest under faketime at 2024-03-09 13:05:07 with TZ=UTC, which
// sets NG_TEST_HOST_TIME to the register the calendar must then hold.
TEST(CalendarHostClock, ReadsTheFakedDate) {
    const char* expected = std::getenv("NG_TEST_HOST_TIME");
    if (!expected) GTEST_SKIP() << "runs under faketime from CTest";
    EXPECT_EQ(rtc_host_time(), std::strtoull(expected, nullptr, 16));
    io_reset(1);
    EXPECT_EQ(rtc.rtc_time, std::strtoull(expected, nullptr, 16));
}

TEST_F(Calendar, AfterReset) {
    EXPECT_EQ(rtc.rtc_command, 0);
    EXPECT_EQ(rtc.rtc_tp_half_period, 93750);
    struct output_case {
        int64_t cycle;
        int data, tp;
    };
    const output_case cases[] = {
        {0, 0, 0},       {93749, 0, 0},   {93750, 0, 1},    {187500, 0, 0},
        {5999999, 0, 1}, {6000000, 1, 0}, {11999999, 1, 1}, {12000000, 0, 0},
    };
    for (const output_case& c : cases) {
        cpu_state.cycles = c.cycle;
        EXPECT_EQ(data_out(), c.data) << c.cycle;
        EXPECT_EQ(tp_out(), c.tp) << c.cycle;
        EXPECT_EQ(io_read8(status_a) & 0x3F, 0x3F);
    }
}

TEST_F(Calendar, CommandThreeReloadsAndCommandOneReadsOut) {
    rtc.rtc_time = 0;
    // 1, 1, 0, 0 shifted in: command 3, the host time.
    clock_in(1);
    clock_in(1);
    clock_in(0);
    clock_in(0);
    io_write8(control, stb_bit);
    EXPECT_EQ(rtc.rtc_command, 3);
    EXPECT_NE(rtc.rtc_time, 0u);
    io_write8(control, 0);

    const uint64_t example = 0x243609130507;
    rtc.rtc_time = example;
    command(1);
    EXPECT_EQ(rtc.rtc_command, 1);
    // While reading out, data bits shifted in fill the top.
    uint64_t read = 0;
    for (int i = 0; i < 48; i++) {
        read |= uint64_t(data_out()) << i;
        clock_in(0);
    }
    EXPECT_EQ(read, example);
    EXPECT_EQ(rtc.rtc_time, 0u);
}

TEST_F(Calendar, ShiftedInTimeIsKeptUntilCommandThree) {
    command(1);
    const uint64_t written = 0x990112235958;
    for (int i = 0; i < 48; i++) clock_in(int((written >> i) & 1));
    EXPECT_EQ(rtc.rtc_time, written);
    // Command 2's own four bits still shift the register (command 1 is in
    // force until the strobe); the result is not applied to anything.
    command(2);
    const uint64_t shifted = (written >> 4) | uint64_t(0b0010) << 44;
    EXPECT_EQ(rtc.rtc_time, shifted);
    command(0);
    EXPECT_EQ(rtc.rtc_time, shifted);  // no shifting, no ticking
    cpu_state.cycles = 100000000;
    EXPECT_EQ(rtc.rtc_time, shifted);
    time_t before = time(nullptr);
    command(3);
    time_t after = time(nullptr);
    EXPECT_TRUE(host_time_between(rtc.rtc_time, before, after)) << std::hex << rtc.rtc_time;
}

TEST_F(Calendar, OnlyRisingEdgesCount) {
    io_write8(control, clk_bit | data_bit);
    io_write8(control, clk_bit | data_bit);
    io_write8(control, clk_bit);
    EXPECT_EQ(rtc.rtc_shift, 0x8);
    io_write8(control, 0);
    io_write8(control, clk_bit);
    EXPECT_EQ(rtc.rtc_shift, 0x4);

    io_write8(control, stb_bit);
    EXPECT_EQ(rtc.rtc_command, 4);
    rtc.rtc_shift = 0x5;
    io_write8(control, stb_bit);  // STB held high: no new command
    EXPECT_EQ(rtc.rtc_command, 4);
    // Other bits of the control byte are ignored.
    io_write8(control, 0xF8);
    EXPECT_EQ(rtc.rtc_stb, 0);
    EXPECT_EQ(rtc.rtc_clk, 0);
}

TEST_F(Calendar, ClockAndStrobeTogetherShiftFirst) {
    clock_in(1);
    clock_in(1);
    clock_in(0);
    // The fourth bit comes with the strobe: 1, 1, 0, 0 is command 3.
    io_write8(control, clk_bit | stb_bit);
    EXPECT_EQ(rtc.rtc_command, 3);
}

TEST_F(Calendar, TimingPulseRates) {
    struct rate_case {
        uint8_t command;
        int64_t half_period;
    };
    const rate_case cases[] = {
        {4, 93750},   {5, 23437},    {6, 2929},       {7, 1464},
        {8, 6000000}, {9, 60000000}, {10, 180000000}, {11, 360000000},
    };
    for (const rate_case& c : cases) {
        command(c.command);
        EXPECT_EQ(rtc.rtc_tp_half_period, c.half_period) << int(c.command);
        cpu_state.cycles = c.half_period - 1;
        EXPECT_EQ(tp_out(), 0);
        cpu_state.cycles = c.half_period;
        EXPECT_EQ(tp_out(), 1);
        cpu_state.cycles = 2 * c.half_period;
        EXPECT_EQ(tp_out(), 0);
    }
    for (uint8_t other : {0, 2, 12, 13, 14, 15}) {
        command(other);
        EXPECT_EQ(rtc.rtc_tp_half_period, 360000000) << int(other);
    }
}

TEST_F(Calendar, ReachedThroughAnyMirrorOfTheControlAddress) {
    io_write8(0x3800D1, clk_bit | data_bit);  // low 7 bits 0x51
    io_write8(0x39FFD1, 0);
    io_write8(0x39FFD1, clk_bit | data_bit);
    EXPECT_EQ(rtc.rtc_shift, 0xC);
    io_write8(0x380053, clk_bit);  // not the control address
    EXPECT_EQ(rtc.rtc_clk, 1);
}

TEST_F(Calendar, WatchdogStyleResetsLeaveItAlone) {
    command(7);
    // Only io_reset touches the calendar; the video and palette resets do not.
    EXPECT_EQ(rtc.rtc_tp_half_period, 1464);
    io_reset(1);
    EXPECT_EQ(rtc.rtc_tp_half_period, 93750);
    EXPECT_EQ(rtc.rtc_command, 0);
}

}  // namespace
