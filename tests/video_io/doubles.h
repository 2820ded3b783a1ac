// Stand-ins for the calls the video and I/O modules make into the core and
// the sound side; they record what they were asked to do.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct call_record {
    std::vector<int64_t> lowered_targets;  // lower_run_target arguments
    int sync_irq_calls = 0;
    std::vector<uint8_t> sound_commands;
    int reply_reads = 0;
    uint8_t sound_reply = 0;          // what audio_read_reply answers
    std::vector<std::string> events;  // latch calls in order, e.g. "vectors 1"
};
extern call_record calls;

// Clears the record, the cycle counter, the frame start, the watchdog
// deadline and pending_irq.
void reset_doubles();
