// The driver's overhead per frame: input record, input script, the 264 lines
// with their run-until slices, the sound hand-over and the screenshot check,
// around an idle machine.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench/driver/idle_machine.h"
#include "driver/command_line.h"
#include "driver/driver.h"
#include "driver/input_script.h"

namespace {

void start_machine(int64_t overshoot, int64_t raster_period) {
    cpu_state.cycles = 0;
    frame_start_cycle = 0;
    watchdog_deadline = INT64_MAX;
    idle_overshoot = overshoot;
    idle_raster_period = raster_period;
    idle_raster_due = raster_period ? 100 : INT64_MAX;
}

void run_frames(benchmark::State& state, const run_settings& settings) {
    int64_t frame = 0;
    for (auto _ : state) {
        // Kicked once a frame, as a running game does.
        watchdog_kick();
        benchmark::DoNotOptimize(run_frame(frame++, &settings));
    }
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(frame), benchmark::Counter::kIsRate);
}

run_settings plain_settings() {
    run_settings settings{};
    settings.frames = -1;
    return settings;
}

void frame_plain(benchmark::State& state) {
    start_machine(0, 0);
    input_script_clear();
    run_frames(state, plain_settings());
}
BENCHMARK(frame_plain);

// Slices that end a few cycles late, as the interpreter's do.
void frame_overshooting_slices(benchmark::State& state) {
    start_machine(13, 0);
    input_script_clear();
    run_frames(state, plain_settings());
}
BENCHMARK(frame_overshooting_slices);

// A raster timer that fires in every line: 264 more slices a frame.
void frame_raster_every_line(benchmark::State& state) {
    start_machine(0, 768);
    input_script_clear();
    run_frames(state, plain_settings());
}
BENCHMARK(frame_raster_every_line);

// A script of 200 rows and 64 screenshot requests for frames never reached.
void frame_script_and_screenshots(benchmark::State& state) {
    start_machine(0, 0);
    std::string path = "/tmp/quillon-driver-bench-script.txt";
    FILE* file = fopen(path.c_str(), "w");
    if (!file) {
        state.SkipWithError("cannot write the script");
        return;
    }
    for (int r = 0; r < 200; ++r) fprintf(file, "%d-%d a+start\n", r * 100, r * 100 + 50);
    fclose(file);
    input_script_read(path.c_str());
    remove(path.c_str());
    run_settings settings = plain_settings();
    for (int s = 0; s < max_screenshots; ++s)
        settings.screenshots[settings.screenshot_count++] = {-1 - s, "x.png"};
    run_frames(state, settings);
    input_script_clear();
}
BENCHMARK(frame_script_and_screenshots);

// Reading a script of state.range(0) one-line rows: the rows grow in linear
// time.
void input_script_long(benchmark::State& state) {
    std::string path = "/tmp/quillon-driver-bench-long-script.txt";
    FILE* file = fopen(path.c_str(), "w");
    if (!file) {
        state.SkipWithError("cannot write the script");
        return;
    }
    for (int64_t r = 0; r < state.range(0); ++r) fputs("1 a\n", file);
    fclose(file);
    for (auto _ : state) benchmark::DoNotOptimize(input_script_read(path.c_str()));
    remove(path.c_str());
    state.counters["rows/s"] = benchmark::Counter(
        static_cast<double>(state.iterations() * state.range(0)), benchmark::Counter::kIsRate);
    input_script_clear();
}
BENCHMARK(input_script_long)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// One frame's input from a script of state.range(0) rows, one for every
// frame as a recorded session gives it, with the frames rising as the frame
// loop makes them.
void input_script_apply_long(benchmark::State& state) {
    std::string path = "/tmp/quillon-driver-bench-apply-script.txt";
    FILE* file = fopen(path.c_str(), "w");
    if (!file) {
        state.SkipWithError("cannot write the script");
        return;
    }
    for (int64_t r = 0; r < state.range(0); ++r)
        fprintf(file, "%lld a\n", static_cast<long long>(r));
    fclose(file);
    input_script_read(path.c_str());
    remove(path.c_str());
    int64_t frame = 0;
    for (auto _ : state) {
        input_state inputs{};
        input_script_apply(frame, &inputs);
        benchmark::DoNotOptimize(inputs);
        frame = frame + 1 < state.range(0) ? frame + 1 : 0;
    }
    input_script_clear();
}
BENCHMARK(input_script_apply_long)->Arg(1000)->Arg(3000000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
