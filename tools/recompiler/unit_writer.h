// Writes the generated sources: the translation units of routines and the
// entry table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/recompiler/analysis.h"
#include "tools/recompiler/emit_routine.h"

struct translation_output {
    std::string directory;  // where unit_NN.cpp and entry_table.cpp go
    // A compiler's memory grows with its unit: 32 keep a ~1 MB image's
    // compiles under 400 MB each.
    int units = 32;
    uint64_t p_rom_checksum = 0;
    uint64_t system_rom_checksum = 0;
};

// One row of the entry table: an entry address and the index of its routine
// in analysis.routines.
struct entry_row {
    uint32_t address;
    size_t routine;
};

// The rows of the entry table, in ascending address order.
std::vector<entry_row> entry_rows(const program_analysis& analysis);

// Writes the files; returns 0, or -1 after printing an error line. Files
// whose contents are unchanged are not rewritten, so the build does not
// recompile them.
int write_translation(const program_analysis& analysis, const translation_output& output,
                      opcode_cycles_fn opcode_cycles);
