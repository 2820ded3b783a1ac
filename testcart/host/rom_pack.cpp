// Turns linked binaries into ROM files in the byte order and layout the
// loader expects.
//   testcart_pack prom IN OUT     68000 image -> 2 MB program ROM: byte pairs
//                                 swapped and the two megabytes exchanged
//   testcart_pack sysrom IN OUT   68000 image -> 128 KB system ROM, byte
//                                 pairs swapped
//   testcart_pack pad IN OUT SIZE pad a Z80 image to SIZE bytes
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "testcart/host/rom_pack.h"

namespace {

bool read_file(const char* path, std::vector<uint8_t>& data) {
    FILE* f = std::fopen(path, "rb");
    if (!f) {
        std::fprintf(stderr, "error: cannot open %s\n", path);
        return false;
    }
    data.clear();
    uint8_t buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        data.insert(data.end(), buffer, buffer + n);
    std::fclose(f);
    return true;
}

bool write_file(const char* path, const std::vector<uint8_t>& data) {
    FILE* f = std::fopen(path, "wb");
    bool ok = f && std::fwrite(data.data(), 1, data.size(), f) == data.size();
    if (f) ok = std::fclose(f) == 0 && ok;
    if (!ok) std::fprintf(stderr, "error: cannot write %s\n", path);
    return ok;
}

int usage() {
    std::fprintf(stderr,
                 "usage: testcart_pack prom|sysrom IN OUT, or testcart_pack pad IN OUT SIZE\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) return usage();
    const char* mode = argv[1];
    std::vector<uint8_t> image, rom;
    if (!read_file(argv[2], image)) return 1;

    bool ok;
    if (std::strcmp(mode, "prom") == 0 && argc == 4) {
        ok = pack_program_rom(image, rom);
    } else if (std::strcmp(mode, "sysrom") == 0 && argc == 4) {
        ok = pack_system_rom(image, rom);
    } else if (std::strcmp(mode, "pad") == 0 && argc == 5) {
        ok = pad_rom(image, std::strtoul(argv[4], nullptr, 0), rom);
    } else {
        return usage();
    }
    if (!ok) {
        std::fprintf(stderr, "error: %s does not fit its ROM (%zu bytes)\n", argv[2], image.size());
        return 1;
    }
    return write_file(argv[3], rom) ? 0 : 1;
}
