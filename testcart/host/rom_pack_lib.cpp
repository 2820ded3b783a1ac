/*
 * Builds the contents of ROM files in memory from linked images: padding comes first, so the later
 * reordering works on a buffer of full size.
 */
#include "testcart/host/rom_pack.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace {

// An odd last byte would stay in place; the callers pass even sizes.
void swap_pairs(std::vector<uint8_t>& data, size_t begin, size_t end) {
    for (size_t i = begin; i + 1 < end; i += 2) std::swap(data[i], data[i + 1]);
}

}  // namespace

bool pad_rom(const std::vector<uint8_t>& image, uint64_t size, std::vector<uint8_t>& rom) {
    if (image.size() > size) return false;
    rom.assign(size, 0xFF);
    std::copy(image.begin(), image.end(), rom.begin());
    return true;
}

bool pack_program_rom(const std::vector<uint8_t>& image, std::vector<uint8_t>& rom) {
    std::vector<uint8_t> padded;
    if (!pad_rom(image, program_rom_size, padded)) return false;
    const size_t half = program_rom_size / 2;
    rom.resize(program_rom_size);
    // Once pairs are swapped, image byte 0x100000 ends at file offset 1 and image byte 0 at
    // 0x100001.
    std::copy(padded.begin() + half, padded.end(), rom.begin());
    std::copy(padded.begin(), padded.begin() + half, rom.begin() + half);
    swap_pairs(rom, 0, rom.size());
    return true;
}

bool pack_system_rom(const std::vector<uint8_t>& image, std::vector<uint8_t>& rom) {
    if (!pad_rom(image, system_rom_size, rom)) return false;
    swap_pairs(rom, 0, rom.size());
    return true;
}
