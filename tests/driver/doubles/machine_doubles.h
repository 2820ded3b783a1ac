// Stand-ins for the modules around the driver. Each records its calls in one
// log, in order, with the cycle counter at the call, and can be steered
// through the knobs below.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/machine.h"

namespace doubles {

struct call {
    std::string name;
    int64_t arg;     // the call's main argument (a target, a line, a count), else 0
    int64_t cycles;  // cpu_state.cycles when the call was made
};

extern std::vector<call> calls;

// ---- knobs, back to their defaults after reset()
// execute_until: default moves the counter to the target (never backwards).
extern std::function<void(int64_t target)> execute;
// Raster timer: due cycle (INT64_MAX when off) and what an expiry does
// (default: the timer goes off).
extern int64_t raster_due;
extern std::function<void()> raster_expire;
// Results of successive frontend_frame calls; past the end, 1.
extern std::vector<int32_t> frame_results;
// Buttons that frontend_frame reports from the window, every frame.
extern input_state window_inputs;
extern int32_t frontend_open_result;
extern int32_t wav_open_result;
extern int32_t frontend_close_result;
extern int dump_misses_result;
extern uint64_t samples_per_frame;
// Inputs handed to io_set_inputs, one per frame.
extern std::vector<input_state> inputs_seen;
// First pixel of each picture handed to frontend_frame (-1: none) and of
// each saved screenshot.
extern std::vector<int64_t> pictures_seen;
extern std::vector<int64_t> screenshot_pixels;

void reset();

// Names of the calls in order, optionally only those in the list.
std::vector<std::string> names(const std::vector<std::string>& only = {});
// The calls with this name.
std::vector<call> calls_named(const std::string& name);

void record(const char* name, int64_t arg = 0);

}  // namespace doubles
