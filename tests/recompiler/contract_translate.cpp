// Build-time step of the contract tests: translates the hand-assembled
// programs into routines in the directory given as the argument.
#include <cstdio>

#include "lib/m68k_interp/m68k_cycles.h"
#include "tests/recompiler/contract_programs.h"
#include "tools/recompiler/analysis.h"
#include "tools/recompiler/unit_writer.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
        return 2;
    }
    const std::vector<uint8_t> p_rom = contract::p_rom_image();
    const std::vector<uint8_t> system_rom = contract::system_rom_image();
    const code_image image = code_image_of(p_rom, system_rom);
    const program_analysis analysis = analyse(image, contract::seeds(), analysis_options{});
    translation_output output;
    output.directory = argv[1];
    output.units = 2;
    return write_translation(analysis, output, m68k_opcode_cycles) == 0 ? 0 : 1;
}
