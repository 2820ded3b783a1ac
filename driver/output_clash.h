// The check that a run's outputs leave its inputs and each other alone.
#pragma once

#include "driver/command_line.h"
#include "driver/rom_loader.h"

// Returns 1 after printing "error: A and B are the same file" when an output
// (--record, --wav, a --screenshot, --dump-misses) is the same file as a ROM
// file of the set, the input script or another output; else 0. It opens and
// creates nothing, so it runs before any output is made. Screenshots may
// share a file (the later frame's picture replaces the earlier one), and
// the miss file is read and replaced by the run itself.
int refuse_clashing_outputs(const run_settings& settings, const game_descriptor* game);
