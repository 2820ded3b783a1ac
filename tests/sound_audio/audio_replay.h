// Runs a sound program under a script of 68000-side events, once with the
// plain one-step catch-up and once batched, recording the whole sound side
// after every event, so that tests can demand the two runs agree.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/machine.h"

enum class replay_action { sync, command, reply, select_rom, fetch };

struct replay_event {
    int64_t cycles;  // 68000 clock of the event
    replay_action action;
    uint8_t value;  // command byte, or 1/0 for the system or cartridge ROM
};

// Everything observable of the sound side after one event.
struct replay_point {
    int64_t z80_time;
    uint64_t cycles;
    uint16_t pc, sp, wz;
    uint8_t regs[22];  // A F B C D E H L IXH IXL IYH IYL, the alternates, I R
    uint8_t im, iff1, iff2, halted, after_ei, q, int_pending, nmi_pending;
    std::vector<uint8_t> ram;
    uint32_t banks[4];
    int32_t system_rom, command_pending, nmi_enabled, nmi_raised;
    uint8_t command, reply, reply_read;
    std::vector<uint8_t> ym_registers;
    uint8_t timer_control, timer_status;
    int64_t timer_a_due, timer_b_due;
    int64_t ring_position;
    uint64_t ring_count;
    std::vector<stereo_frame> fetched;  // the samples handed out by a fetch

    bool operator==(const replay_point&) const;
};

struct replay_result {
    std::vector<replay_point> points;
    std::vector<int64_t> ym_writes;  // port, value and z80_time of each chip write
    std::vector<int64_t> ym_reads;   // ring position at each chip read
    std::string trace;               // the "[audio]" lines
};

// Runs the images (system sound ROM and M1, copied into the sound side as
// they are) through the events, single-stepped or batched, with tracing on.
replay_result replay(const std::vector<uint8_t>& sm1, const std::vector<uint8_t>& m1,
                     const std::vector<replay_event>& events, bool single_step);

// The sound side as it stands.
replay_point replay_snapshot();

// Where two runs first differ, in words; empty when they agree.
std::string replay_difference(const replay_result& expected, const replay_result& actual);
