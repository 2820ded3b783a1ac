/*
 * Turns a program's raw binary into the two ROM images the benchmarks run from, rejecting files of
 * the wrong size.
 */
#include "bench/recompiler/bench_image.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

bool load_bench_image(const char* path, bench_image* out) {
    FILE* f = fopen(path, "rb");
    if (!f) {
        fprintf(stderr, "error: cannot open %s: %s\n", path, strerror(errno));
        return false;
    }
    out->p_rom.assign(0x100000, 0xFF);
    const size_t n = fread(out->p_rom.data(), 1, out->p_rom.size(), f);
    // fread stops at 1 MB, so one more readable byte means the file is larger.
    const bool too_big = fgetc(f) != EOF;
    fclose(f);
    if (n < 0x100 || too_big) {
        fprintf(stderr, "error: %s must hold 256 bytes to 1 MB\n", path);
        return false;
    }
    out->system_rom.assign(0x20000, 0xFF);
    memcpy(out->system_rom.data(), out->p_rom.data(), 0x100);
    return true;
}
