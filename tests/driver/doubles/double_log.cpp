/*
 * Holds the shared log that the doubles append to and the scripted results they hand back to the
 * driver. A test resets, scripts, runs the driver, then reads the log through names or
 * calls_named. The state is global, so whatever is not reset carries over into the next test.
 */
#include "tests/driver/doubles/machine_doubles.h"

#include <algorithm>

namespace doubles {

std::vector<call> calls;
std::function<void(int64_t)> execute;
int64_t raster_due = INT64_MAX;
std::function<void()> raster_expire;
std::vector<int32_t> frame_results;
input_state window_inputs;
int32_t frontend_open_result = 0;
int32_t wav_open_result = 0;
int32_t frontend_close_result = 0;
int dump_misses_result = 0;
uint64_t samples_per_frame = 0;
std::vector<input_state> inputs_seen;
std::vector<int64_t> pictures_seen;
std::vector<int64_t> screenshot_pixels;

void reset() {
    calls.clear();
    execute = nullptr;
    raster_due = INT64_MAX;
    raster_expire = nullptr;
    frame_results.clear();
    window_inputs = {};
    frontend_open_result = 0;
    wav_open_result = 0;
    frontend_close_result = 0;
    dump_misses_result = 0;
    samples_per_frame = 0;
    inputs_seen.clear();
    pictures_seen.clear();
    screenshot_pixels.clear();
}

// Stores the cycle count at the moment of the call, so a test can check when something happened as
// well as in which order.
void record(const char* name, int64_t arg) { calls.push_back({name, arg, cpu_state.cycles}); }

// An empty list means no filter; call order is kept.
std::vector<std::string> names(const std::vector<std::string>& only) {
    std::vector<std::string> out;
    for (const call& c : calls)
        if (only.empty() || std::find(only.begin(), only.end(), c.name) != only.end())
            out.push_back(c.name);
    return out;
}

std::vector<call> calls_named(const std::string& name) {
    std::vector<call> out;
    for (const call& c : calls)
        if (c.name == name) out.push_back(c);
    return out;
}

}  // namespace doubles
