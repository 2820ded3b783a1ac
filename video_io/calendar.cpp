// The calendar chip: a 4-bit serial command register, a 48-bit time register
// loaded from the host clock, and the TP and 1 Hz outputs on 68000 time.
#include <cstdint>
#include <ctime>

#include "core/machine.h"
#include "video_io/io.h"

// Emulates the calendar chip's serial interface. Control writes clock command bits into a shift
// register, and a strobe edge latches them as the command that picks what later clocks and output
// reads do. The time register is a snapshot of the host clock, while the square waves are derived
// from the cycle counter on each read.
rtc_state rtc;

static constexpr int64_t default_tp_half_period = m68k_clock_hz / 64 / 2;
static constexpr int64_t one_hz_half_period = m68k_clock_hz / 2;

static uint64_t bcd(int value) { return uint64_t((value / 10) << 4 | value % 10); }

uint64_t rtc_pack_time(const struct tm* local) {
    // The month is plain binary in one digit, so December is 0xC.
    return bcd((local->tm_year + 1900) % 100) << 40 | uint64_t(local->tm_mon + 1) << 36 |
           uint64_t(local->tm_wday) << 32 | bcd(local->tm_mday) << 24 | bcd(local->tm_hour) << 16 |
           bcd(local->tm_min) << 8 | bcd(local->tm_sec);
}

uint64_t rtc_host_time() {
    time_t now = time(nullptr);
    struct tm local;
    if (!localtime_r(&now, &local)) return 0;
    return rtc_pack_time(&local);
}

void rtc_reset() {
    rtc.rtc_clk = 0;
    rtc.rtc_stb = 0;
    rtc.rtc_shift = 0;
    rtc.rtc_command = 0;
    rtc.rtc_time = rtc_host_time();
    // Must be non-zero before rtc_outputs runs, which divides by it.
    rtc.rtc_tp_half_period = default_tp_half_period;
}

static void rtc_latch_command() {
    static constexpr int64_t tp_rates[4] = {64, 256, 2048, 4096};
    static constexpr int64_t tp_seconds[4] = {1, 10, 30, 60};
    rtc.rtc_command = rtc.rtc_shift & 0xF;
    uint8_t command = rtc.rtc_command;
    // Command 9 gives 10 seconds per half wave.
    if (command == 3) rtc.rtc_time = rtc_host_time();
    else if (command >= 4 && command <= 7)
        rtc.rtc_tp_half_period = m68k_clock_hz / tp_rates[command - 4] / 2;
    else if (command >= 8 && command <= 11)
        rtc.rtc_tp_half_period = tp_seconds[command - 8] * one_hz_half_period;
}

void rtc_control_write(uint8_t value) {
    int data = value & 1;
    int clk = (value >> 1) & 1;
    int stb = (value >> 2) & 1;
    if (clk && !rtc.rtc_clk) {
        // Bits arrive lowest first: 1, 1, 0, 0 leaves 3.
        rtc.rtc_shift = uint8_t((rtc.rtc_shift >> 1) | (data << 3));
        if (rtc.rtc_command == 1) rtc.rtc_time = (rtc.rtc_time >> 1) | (uint64_t(data) << 47);
    }
    // Comes after the shift, so a write raising both lines latches the new bit too.
    if (stb && !rtc.rtc_stb) rtc_latch_command();
    rtc.rtc_clk = clk;
    rtc.rtc_stb = stb;
}

uint8_t rtc_outputs() {
    int64_t now = cpu_state.cycles;
    uint8_t tp = uint8_t((now / rtc.rtc_tp_half_period) & 1);
    uint8_t data =
        rtc.rtc_command == 1 ? uint8_t(rtc.rtc_time & 1) : uint8_t((now / one_hz_half_period) & 1);
    return uint8_t(tp << 6 | data << 7);
}
