// quillon's ahead-of-time translator: reads a ROM set and miss files and
// writes the recompiled routines and their entry table as C++ sources.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "driver/rom_loader.h"
#include "lib/m68k_interp/m68k_cycles.h"
#include "recompiled/entry_table.h"
#include "tools/recompiler/analysis.h"
#include "tools/recompiler/code_image.h"
#include "tools/recompiler/miss_file.h"
#include "tools/recompiler/unit_writer.h"

namespace {

// The text is passed to fprintf as the format itself, with argv[0] for its single %s, so a literal
// percent sign added to the help has to be written twice.
const char* const usage =
    "usage: %s --rom-path DIR --out DIR [options]\n"
    "  --rom-path DIR        game ROM files\n"
    "  --bios-path DIR       system ROM files (default: the ROM path)\n"
    "  --bios FILE           system ROM (default: sp-s2.sp1)\n"
    "  --out DIR             where the generated sources go\n"
    "  --misses FILE         entry points found by running (repeatable)\n"
    "  --units N             translation units (default 32)\n"
    "  --empty               write an empty entry table and no routines\n";

}  // namespace

// Returns 2 for a command line it cannot use, 1 when loading, reading a miss file or writing
// fails, and 0 otherwise.
int main(int argc, char** argv) {
    const char* rom_path = nullptr;
    const char* bios_path = nullptr;
    const char* bios = "sp-s2.sp1";
    const char* out_dir = nullptr;
    std::vector<const char*> miss_files;
    int units = 32;
    bool empty = false;
    for (int i = 1; i < argc; ++i) {
        // An option that takes a value but stands last fails its test here, falls through to the
        // final else and prints the usage.
        const bool has_value = i + 1 < argc;
        if (!strcmp(argv[i], "--rom-path") && has_value) rom_path = argv[++i];
        else if (!strcmp(argv[i], "--bios-path") && has_value) bios_path = argv[++i];
        else if (!strcmp(argv[i], "--bios") && has_value) bios = argv[++i];
        else if (!strcmp(argv[i], "--out") && has_value) out_dir = argv[++i];
        else if (!strcmp(argv[i], "--misses") && has_value) miss_files.push_back(argv[++i]);
        else if (!strcmp(argv[i], "--units") && has_value) units = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--empty")) empty = true;
        else {
            fprintf(stderr, usage, argv[0]);
            return 2;
        }
    }
    // atoi gives 0 for text that is not a number, so "--units abc" is refused by the lower limit.
    // With --empty only --out is required.
    if (!out_dir || (!rom_path && !empty) || units < 1 || units > 256) {
        fprintf(stderr, usage, argv[0]);
        return 2;
    }

    translation_output output;
    output.directory = out_dir;
    output.units = units;
    // An empty table is written from an analysis without routines. This has to come before the ROM
    // set is loaded, since rom_path may still be null here.
    if (empty)
        return write_translation(program_analysis{}, output, m68k_opcode_cycles) == 0 ? 0 : 1;

    // The set is released on every way out, the failures too.
    rom_set set{};
    // Declared after set, so its destructor runs while set still exists.
    struct release_at_exit {
        rom_set* set;
        ~release_at_exit() { release_rom_set(set); }
    } release{&set};
    if (load_rom_set(rom_path, bios_path ? bios_path : rom_path, bios, &varnock_descriptor, &set) !=
        0)
        return 1;
    code_image image;
    image.p_rom = set.p_rom;
    image.p_rom_size = varnock_descriptor.p_rom_size;
    image.system_rom = set.system_rom;
    // Each checksum covers a fixed size: the program ROM's from the descriptor, the system ROM's
    // from the entry table header.
    output.p_rom_checksum = rom_image_checksum(set.p_rom, varnock_descriptor.p_rom_size);
    output.system_rom_checksum = rom_image_checksum(set.system_rom, recompiled_system_rom_size);

    // The miss files append to the seeds from the ROM, so analyse sees both kinds in one list. A
    // miss file that does not exist adds nothing and is no error.
    std::vector<entry_seed> seeds = rom_entry_points(image);
    for (const char* path : miss_files)
        if (read_miss_file(path, seeds) != 0) return 1;

    program_analysis analysis = analyse(image, seeds, analysis_options{});
    if (write_translation(analysis, output, m68k_opcode_cycles) != 0) return 1;
    size_t instructions = 0;
    for (const routine_plan& plan : analysis.routines) instructions += plan.code.size();
    // The byte count serves only the report. A directory that cannot be opened gives an empty
    // listing instead of an exception, and the exit status stays 0. Any .cpp file directly in
    // out_dir counts, whether or not this run wrote it.
    std::error_code error;
    uintmax_t bytes = 0;
    for (const auto& file : std::filesystem::directory_iterator(out_dir, error))
        if (file.path().extension() == ".cpp") bytes += file.file_size(error);
    fprintf(stderr,
            "[translate] %zu routines, %zu entry points (%zu guessed), %zu instructions, %ju bytes "
            "of code\n",
            analysis.routines.size(), analysis.entries.size(), analysis.guessed.size(),
            instructions, bytes);
    fprintf(stderr, "[translate] entries by source: %s\n", entry_source_summary(analysis).c_str());
    return 0;
}
