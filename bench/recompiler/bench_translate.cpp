// Translates a benchmark program: bench_translate BINARY OUT_DIR [MISS_FILE...]
// Prints the routine count and the time the analysis and writing took.
#include <chrono>
#include <cstdio>

#include "bench/recompiler/bench_image.h"
#include "lib/m68k_interp/m68k_cycles.h"
#include "tools/recompiler/analysis.h"
#include "tools/recompiler/miss_file.h"
#include "tools/recompiler/unit_writer.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: %s BINARY OUT_DIR [MISS_FILE...]\n", argv[0]);
        // Status 2 marks wrong usage; a load, miss file or write that fails gives 1.
        return 2;
    }
    bench_image images;
    if (!load_bench_image(argv[1], &images)) return 1;
    // Started after the binary is loaded, so that read is not timed; reading the miss files is.
    const auto start = std::chrono::steady_clock::now();
    const code_image image = images.view();
    std::vector<entry_seed> seeds = rom_entry_points(image);
    // Arguments 1 and 2 are the binary and the output directory, so miss files start at 3. They
    // must be read before analyse, which takes the seeds.
    for (int i = 3; i < argc; ++i)
        if (read_miss_file(argv[i], seeds) != 0) return 1;
    const program_analysis analysis = analyse(image, seeds, analysis_options{});
    translation_output output;
    output.directory = argv[2];
    if (write_translation(analysis, output, m68k_opcode_cycles) != 0) return 1;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    size_t instructions = 0;
    // Summed after the clock was read, so it adds nothing to the time. Code that appears in two
    // routines' plans counts in both.
    for (const routine_plan& plan : analysis.routines) instructions += plan.code.size();
    fprintf(stderr, "[translate] %zu routines, %zu entry points, %zu instructions in %.3f s\n",
            analysis.routines.size(), analysis.entries.size(), instructions, seconds);
    fprintf(stderr, "[translate] entries by source: %s\n", entry_source_summary(analysis).c_str());
    return 0;
}
