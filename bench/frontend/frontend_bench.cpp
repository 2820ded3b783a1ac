// frontend_frame headless with recording off, into a pipe that only drains
// (cost of the pipe alone), and into the real ffmpeg (bounded by the
// encoder); appending a frame's samples to the WAV file; one 320x224 PNG.
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "frontend/frontend.h"
#include "frontend/png_writer.h"

namespace {

std::vector<uint32_t> test_picture() {
    std::vector<uint32_t> p(screen_width * screen_height);
    // The multiplier scatters neighbouring indices over the colour bits and the OR forces the top
    // byte to FF: pixel 0 is FF000000, pixel 1 is FF9E3779. The same picture comes out on every
    // call.
    for (size_t i = 0; i < p.size(); i++) p[i] = 0xFF000000u | uint32_t(i * 2654435761u >> 8);
    return p;
}

std::string scratch() {
    // Made on the first call and then shared by every benchmark of the process, until main removes
    // it.
    static std::string dir;
    if (dir.empty()) {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array.
        char name[] = "/tmp/quillon-bench-XXXXXX";
        dir = mkdtemp(name);
    }
    return dir;
}

// A search path whose ffmpeg reads its input and throws it away.
std::string sink_path() {
    const std::string bin = scratch() + "/bin";
    mkdir(bin.c_str(), 0700);
    // The bin directory goes first in the path, so this script is found before a real ffmpeg; the
    // system directories stay because the script itself needs cat.
    const std::string exe = bin + "/ffmpeg";
    FILE* f = fopen(exe.c_str(), "w");
    fputs("#!/bin/sh\nexec cat >/dev/null\n", f);
    fclose(f);
    // fopen creates the file without execute permission, and a path search passes over files that
    // lack it.
    chmod(exe.c_str(), 0700);
    return bin + ":/usr/bin:/bin";
}

void run_frames(benchmark::State& state, const char* record) {
    const std::vector<uint32_t> picture = test_picture();
    if (frontend_open("bench", 1, 0, 1, record) != 0) {
        state.SkipWithError("cannot open the front end");
        return;
    }
    input_state inputs = {};
    // This call and frontend_close stay outside the loop, so neither is timed.
    frontend_frame(nullptr, &inputs);
    for (auto _ : state) benchmark::DoNotOptimize(frontend_frame(picture.data(), &inputs));
    frontend_close();
    // Counts raw pixels of 4 bytes, not what the encoder writes.
    state.SetBytesProcessed(int64_t(state.iterations()) * screen_width * screen_height * 4);
}

void frame_recording_off(benchmark::State& state) { run_frames(state, nullptr); }

void frame_recording_to_sink(benchmark::State& state) {
    // Copied into a string because setenv may invalidate the pointer getenv returned.
    const std::string saved = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", sink_path().c_str(), 1);
    run_frames(state, (scratch() + "/unused.mp4").c_str());
    // Put back even when run_frames gave up early, so the next benchmark finds the real ffmpeg.
    setenv("PATH", saved.c_str(), 1);
}

void frame_recording_to_ffmpeg(benchmark::State& state) {
    run_frames(state, (scratch() + "/bench.mp4").c_str());
}

void audio_to_wav(benchmark::State& state) {
    std::vector<stereo_frame> block(939, stereo_frame{1000, -1000});
    frontend_open("bench", 1, 0, 1, nullptr);
    wav_open((scratch() + "/bench.wav").c_str());
    for (auto _ : state) frontend_audio(block.data(), block.size());
    frontend_close();
    state.SetBytesProcessed(int64_t(state.iterations()) * 939 * 4);
}

void png_320x224(benchmark::State& state) {
    const std::vector<uint32_t> picture = test_picture();
    const std::string path = scratch() + "/bench.png";
    for (auto _ : state)
        benchmark::DoNotOptimize(png_write(path.c_str(), picture.data(), 320, 224));
    state.SetBytesProcessed(int64_t(state.iterations()) * 215347);
}

}  // namespace

BENCHMARK(frame_recording_off);
// Wall-clock time, since waiting on a full pipe or for the other process costs this one no CPU
// time.
BENCHMARK(frame_recording_to_sink)->UseRealTime();
// A fixed count makes every run encode the same 600 frames.
BENCHMARK(frame_recording_to_ffmpeg)->UseRealTime()->Iterations(600);
BENCHMARK(audio_to_wav);
BENCHMARK(png_320x224);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Comes last because the benchmarks write here; if none used the directory, the call creates
    // it just to remove it.
    std::filesystem::remove_all(scratch());
    return 0;
}
