/*
 * Drives the sound side through a list of timed events and copies its whole state after each one,
 * so that two runs can be compared point by point. replay starts the sound side from the given
 * images, moves the 68000 clock to each event, performs it and has take copy the global Z80,
 * board, chip and ring state. The trace text and the recorded chip accesses are collected once the
 * last event is done. replay_difference then finds the first point where two results part, falling
 * back on those whole-run records when the points agree.
 */
#include "tests/sound_audio/audio_replay.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sstream>

#include "sound/audio.h"
#include "sound/audio_state.h"
#include "tests/sound_audio/audio_fixture.h"
#include "tests/sound_audio/ym_double.h"

// A field added to replay_point must be added both here and in take, or a difference in it goes
// unnoticed.
bool replay_point::operator==(const replay_point& o) const {
    // Sizes are compared first, so indexing y with x's range stays in bounds.
    auto same_frames = [](const std::vector<stereo_frame>& x, const std::vector<stereo_frame>& y) {
        if (x.size() != y.size()) return false;
        for (size_t k = 0; k < x.size(); ++k)
            if (x[k].left != y[k].left || x[k].right != y[k].right) return false;
        return true;
    };
    return z80_time == o.z80_time && cycles == o.cycles && pc == o.pc && sp == o.sp && wz == o.wz &&
           std::memcmp(regs, o.regs, sizeof regs) == 0 && im == o.im && iff1 == o.iff1 &&
           iff2 == o.iff2 && halted == o.halted && after_ei == o.after_ei && q == o.q &&
           int_pending == o.int_pending && nmi_pending == o.nmi_pending && ram == o.ram &&
           std::memcmp(banks, o.banks, sizeof banks) == 0 && system_rom == o.system_rom &&
           command_pending == o.command_pending && nmi_enabled == o.nmi_enabled &&
           nmi_raised == o.nmi_raised && command == o.command && reply == o.reply &&
           reply_read == o.reply_read && ym_registers == o.ym_registers &&
           timer_control == o.timer_control && timer_status == o.timer_status &&
           timer_a_due == o.timer_a_due && timer_b_due == o.timer_b_due &&
           ring_position == o.ring_position && ring_count == o.ring_count &&
           same_frames(fetched, o.fetched);
}

namespace {

// Copies the globals without catching up, so the point shows what the event itself left behind.
// The reply and the fetched frames are passed in because they are results of the event.
replay_point take(uint8_t reply_read, std::vector<stereo_frame> fetched) {
    // The word struct is needed because the variable z80_state hides the type of the same name.
    const struct z80_state& z = z80_state;
    replay_point p{};
    p.z80_time = z80_time;
    p.cycles = z.cycles;
    p.pc = z.pc;
    p.sp = z.sp;
    p.wz = z.wz;
    // The order matters: replay_difference prints index 21 as R.
    const uint8_t regs[22] = {
        z.a,   z.f,     z.b,     z.c,     z.d,     z.e,     z.h,     z.l,     z.ixh,   z.ixl, z.iyh,
        z.iyl, z.a_alt, z.f_alt, z.b_alt, z.c_alt, z.d_alt, z.e_alt, z.h_alt, z.l_alt, z.i,   z.r};
    std::memcpy(p.regs, regs, sizeof regs);
    p.im = z.im;
    p.iff1 = z.iff1;
    p.iff2 = z.iff2;
    p.halted = z.halted;
    p.after_ei = z.after_ei;
    p.q = z.q;
    p.int_pending = z.int_pending;
    p.nmi_pending = z.nmi_pending;
    p.ram.assign(std::begin(audio_board.z80_ram), std::end(audio_board.z80_ram));
    std::memcpy(p.banks, audio_board.z80_bank, sizeof p.banks);
    p.system_rom = audio_board.system_sound_rom;
    p.command_pending = audio_board.command_pending;
    p.nmi_enabled = audio_board.nmi_enabled;
    p.nmi_raised = audio_board.nmi_raised;
    p.command = audio_board.sound_command;
    p.reply = audio_board.sound_reply;
    p.reply_read = reply_read;
    p.ym_registers.assign(&ym_mirror.ym_registers[0][0], &ym_mirror.ym_registers[0][0] + 512);
    p.timer_control = ym_mirror.ym_timer_control;
    p.timer_status = ym_mirror.ym_timer_status;
    p.timer_a_due = ym_mirror.ym_timer_a_due;
    p.timer_b_due = ym_mirror.ym_timer_b_due;
    p.ring_position = sample_ring.ring_position;
    p.ring_count = sample_ring.ring_count;
    p.fetched = std::move(fetched);
    return p;
}

}  // namespace

replay_result replay(const std::vector<uint8_t>& sm1, const std::vector<uint8_t>& m1,
                     const std::vector<replay_event>& events, bool single_step) {
    replay_result result;
    // Set before audio_start and removed after the last event, so later tests in the same process
    // do not inherit it.
    setenv("NG_AUDIO_TRACE", "1", 1);
    z80_single_step = single_step ? 1 : 0;
    testing::internal::CaptureStderr();
    audio_start(m1, sm1);
    // The clock moves before the action, since the sound side catches up to cpu_state.cycles.
    // Events should therefore be in rising order of time.
    for (const replay_event& e : events) {
        cpu_state.cycles = e.cycles;
        uint8_t reply = 0;
        std::vector<stereo_frame> fetched;
        switch (e.action) {
        case replay_action::sync: audio_sync(); break;
        case replay_action::command: audio_write_command(e.value); break;
        case replay_action::reply: reply = audio_read_reply(); break;
        case replay_action::select_rom: audio_select_rom(e.value); break;
        case replay_action::fetch:
            // Room for a full block first, then cut to the count returned, so the comparison sees
            // only frames that were handed out.
            fetched.resize(audio_block_frames);
            fetched.resize(audio_fetch_samples(fetched.data(), fetched.size()));
            break;
        }
        result.points.push_back(take(reply, std::move(fetched)));
    }
    result.trace = testing::internal::GetCapturedStderr();
    unsetenv("NG_AUDIO_TRACE");
    z80_single_step = 0;
    // Four numbers a write, so write k starts at index 4 * k.
    for (const ym_write_call& w : ym_double.writes) {
        result.ym_writes.push_back(w.port);
        result.ym_writes.push_back(w.value);
        result.ym_writes.push_back(w.z80_time);
        result.ym_writes.push_back(w.ring_position);
    }
    result.ym_reads = ym_double.read_positions;
    return result;
}

// Has no reply and no frames, so it equals a recorded point only if that event gave neither.
replay_point replay_snapshot() { return take(0, {}); }

// Each pair is printed as expected / actual. A point that differs only in a field not printed,
// such as RAM, is still reported, with equal pairs.
std::string replay_difference(const replay_result& expected, const replay_result& actual) {
    std::ostringstream out;
    for (size_t k = 0; k < expected.points.size() && k < actual.points.size(); ++k) {
        const replay_point& e = expected.points[k];
        const replay_point& a = actual.points[k];
        if (e == a) continue;
        out << "after event " << k << ": z80_time " << e.z80_time << " / " << a.z80_time << ", pc "
            << e.pc << " / " << a.pc << ", R " << int(e.regs[21]) << " / " << int(a.regs[21])
            << ", ring " << e.ring_position << " / " << a.ring_position;
        return out.str();
    }
    // Reached only when all shared points agree, so a shorter run is reported after any real
    // difference.
    if (expected.points.size() != actual.points.size()) return "a different number of events";
    if (expected.ym_writes != actual.ym_writes) return "the chip writes differ";
    if (expected.ym_reads != actual.ym_reads) return "the chip reads differ";
    if (expected.trace != actual.trace) return "the trace lines differ";
    return "";
}
