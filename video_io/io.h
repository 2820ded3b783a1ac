// The I/O ports (buttons, status, sound latch, watchdog), the system latches
// and the calendar chip.
#pragma once

#include <cstdint>

#include "core/machine.h"

struct io_state {
    input_state port_inputs;  // the frame's buttons; non-zero = pressed
    int32_t system_type;      // non-zero sets bit 7 of status B (MVS)
};
extern io_state io_ports;

// Once, at machine set-up (watchdog resets leave the ports and the calendar
// alone).
void io_reset(int32_t system_type);
void io_set_inputs(const input_state* inputs);
// Byte accesses to 0x300000-0x3FFFFF outside the video chip; regions of
// 128 KB, unmapped bytes read 0xFF and ignore writes.
uint8_t io_read8(uint32_t address);
void io_write8(uint32_t address, uint8_t value);

// ---- calendar chip (uPD4990A) behind the ports

struct rtc_state {
    int32_t rtc_clk;             // CLK level of the last control write
    int32_t rtc_stb;             // STB level of the last control write
    uint8_t rtc_shift;           // 4-bit command shift register
    uint8_t rtc_command;         // latched by the last STB rising edge
    uint64_t rtc_time;           // 48-bit time register
    int64_t rtc_tp_half_period;  // in 68000 cycles
};
extern rtc_state rtc;

// Host local time packed for the calendar: year, month, day, weekday, hour,
// minute, second as BCD bytes.
uint64_t rtc_host_time();
// The same packing of a broken-down time (tm_year, tm_mon, tm_mday,
// tm_wday, tm_hour, tm_min, tm_sec as the C library fills them).
struct tm;
uint64_t rtc_pack_time(const struct tm* local);
void rtc_reset();
// Control lines: bit 0 data, bit 1 CLK, bit 2 STB.
void rtc_control_write(uint8_t value);
// Outputs at the current cycle: bit 6 TP, bit 7 data out; other bits 0.
uint8_t rtc_outputs();
