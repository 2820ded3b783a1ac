// Miss files: the entry points that runs found without a routine, one
// hexadecimal address a line.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/recompiler/analysis.h"

// Appends the addresses of the file to out; lines that hold no hexadecimal
// number are skipped. A missing file adds nothing (nothing was found yet).
// Returns 0, or -1 after an error line when the file cannot be read.
int read_miss_file(const char* path, std::vector<uint32_t>& out);

// The same, added to seeds as entries found by running.
int read_miss_file(const char* path, std::vector<entry_seed>& seeds);
