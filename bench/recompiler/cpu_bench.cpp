// Runs the CPU benchmark program through the core until it stops: with the
// recompiled routines, then in the interpreter alone, and prints the 68000
// instructions per second of each (the best of N runs, default 3). With
// --interp the count still comes from one native run.
//
// usage: recompiler_cpu_bench BINARY [--native | --interp] [--runs N] [--dump-misses FILE]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench/recompiler/bench_image.h"
#include "core/bus.h"
#include "core/executor.h"
#include "core/machine.h"
#include "recompiled/entry_table.h"

namespace {

constexpr uint32_t result_address = 0x10F800;

struct run_result {
    double seconds;
    uint64_t native;
    uint64_t interpreted;
    uint64_t blocks;
    int64_t cycles;
    uint32_t checksum;
};

run_result run(const bench_image& images, int interp_only) {
    memset(&cpu_state, 0, sizeof cpu_state);
    pending_irq = 0;
    stat_native_instructions = stat_interpreted_instructions = stat_native_blocks = 0;
    bus_config config{images.p_rom.data(), images.p_rom.size(), images.system_rom.data(), 1};
    bus_init(&config);
    bus_reset();
    dispatch_init(entry_table, entry_table_count, interp_only);
    cpu_reset();
    const auto start = std::chrono::steady_clock::now();
    while (!cpu_state.stopped) execute_until(cpu_state.cycles + cycles_per_frame);
    run_result r{};
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.native = stat_native_instructions;
    r.interpreted = stat_interpreted_instructions;
    r.blocks = stat_native_blocks;
    r.cycles = cpu_state.cycles;
    r.checksum = bus_read32(result_address);
    return r;
}

}  // namespace

// The machine's other chips are not part of this benchmark: the program
// touches only ROM and work RAM.
int main(int argc, char** argv) {
    const char* binary = nullptr;
    const char* misses = nullptr;
    bool native = true, interp = true;
    int runs = 3;
    for (int i = 1; i < argc; ++i) {
        if (!strcmp(argv[i], "--native")) interp = false;
        else if (!strcmp(argv[i], "--interp")) native = false;
        else if (!strcmp(argv[i], "--dump-misses") && i + 1 < argc) misses = argv[++i];
        else if (!strcmp(argv[i], "--runs") && i + 1 < argc) runs = atoi(argv[++i]);
        else if (!binary) binary = argv[i];
        else binary = nullptr, i = argc;
    }
    if (!binary || runs < 1) {
        fprintf(stderr, "usage: %s BINARY [--native | --interp] [--runs N] [--dump-misses FILE]\n",
                argv[0]);
        return 2;
    }
    bench_image images;
    if (!load_bench_image(binary, &images)) return 1;

    // The instruction stream does not depend on the mode, so the count of
    // the native run (routines plus interpreted misses) serves both.
    run_result n = run(images, 0);
    for (int k = 1; k < runs && native; ++k) {
        const run_result again = run(images, 0);
        if (again.seconds < n.seconds) n = again;
    }
    const uint64_t count = n.native + n.interpreted;
    if (misses && dump_misses(misses) != 0) fprintf(stderr, "error: cannot write %s\n", misses);
    if (native) {
        fprintf(stderr,
                "[bench] native: %llu instructions (%.2f%% in %llu routine calls), %lld cycles, "
                "%.3f s, %.1f M/s\n",
                (unsigned long long)count, count ? 100.0 * double(n.native) / double(count) : 0.0,
                (unsigned long long)n.blocks, (long long)n.cycles, n.seconds,
                double(count) / n.seconds / 1e6);
    }
    if (interp) {
        run_result i = run(images, 1);
        for (int k = 1; k < runs; ++k) {
            const run_result again = run(images, 1);
            if (again.seconds < i.seconds) i = again;
        }
        fprintf(stderr, "[bench] interpreter: %llu instructions, %lld cycles, %.3f s, %.1f M/s\n",
                (unsigned long long)count, (long long)i.cycles, i.seconds,
                double(count) / i.seconds / 1e6);
        if (i.checksum != n.checksum) {
            fprintf(stderr, "error: checksums differ: native %08X, interpreter %08X\n", n.checksum,
                    i.checksum);
            return 1;
        }
        if (native) fprintf(stderr, "[bench] native / interpreter: %.1fx\n", i.seconds / n.seconds);
    }
    fprintf(stderr, "[bench] checksum %08X\n", n.checksum);
    return 0;
}
