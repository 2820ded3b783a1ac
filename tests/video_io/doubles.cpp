/*
 * Lets the video and I/O code run without the real core and sound modules: the calls it makes
 * outward end here and are only noted in one global record, which tests read back after calling
 * reset_doubles first.
 */
#include "tests/video_io/doubles.h"

#include <string>

#include "core/bus.h"
#include "core/executor.h"
#include "core/machine.h"
#include "sound/audio.h"
#include "video_io/video.h"

call_record calls;

void reset_doubles() {
    // A fresh record also brings back the default sound reply of 0.
    calls = call_record{};
    cpu_state = {};
    pending_irq = 0;
    frame_start_cycle = 0;
    watchdog_deadline = 0;
}

void lower_run_target(int64_t cycle) { calls.lowered_targets.push_back(cycle); }

void interp_sync_irq() { calls.sync_irq_calls++; }

// Shares one list with the other latch calls, so their relative order can be checked.
void select_vectors(int32_t system) { calls.events.push_back("vectors " + std::to_string(system)); }

void backup_ram_lock(int32_t locked) {
    calls.events.push_back("backup lock " + std::to_string(locked));
}

void audio_select_rom(int32_t system) {
    // The fix source at this moment shows the order of the latch's two calls.
    calls.events.push_back("sound rom " + std::to_string(system) + " with fix source " +
                           std::to_string(gfx.fix_source));
}

void audio_write_command(uint8_t value) { calls.sound_commands.push_back(value); }

uint8_t audio_read_reply() {
    calls.reply_reads++;
    return calls.sound_reply;
}
