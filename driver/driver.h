// The runtime entry, the frame loop, run-until, the reset chain and the
// watchdog.
#pragma once

#include <cstdint>

#include "core/machine.h"
#include "driver/rom_loader.h"
#include "recompiled/entry_table.h"

int runtime_main(int32_t argc, char** argv, const game_descriptor* game,
                 const entry_table_row* entries, uint64_t entry_count);

void run_until(int64_t target);
void machine_reset();

extern stereo_frame audio_block[audio_block_frames];

struct run_settings;

// One pass of the frame loop for frame index `frame`: the inputs, the 264
// lines, the frame's sound and its screenshots. Returns 0 when the front end
// asked to quit (then nothing of the frame has run), 1 otherwise.
int32_t run_frame(int64_t frame, const run_settings* settings);
