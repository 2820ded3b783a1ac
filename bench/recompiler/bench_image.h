// The ROM images of a benchmark program: its raw binary as the program ROM
// (padded to 1 MB), and a system ROM whose vectors are the program's own.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/recompiler/code_image.h"

struct bench_image {
    std::vector<uint8_t> p_rom;
    std::vector<uint8_t> system_rom;

    code_image view() const { return code_image_of(p_rom, system_rom); }
};

// Reads the binary; returns false after an error line.
bool load_bench_image(const char* path, bench_image* out);
