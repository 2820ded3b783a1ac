// Layouts of the ROM files built from linked images.
#pragma once

#include <cstdint>
#include <vector>

constexpr uint32_t program_rom_size = 0x200000;
constexpr uint32_t system_rom_size = 0x20000;

// A 68000 image (addresses 0x000000-0x0FFFFF, then the bank window's
// megabyte) into the program ROM file: byte pairs swapped, the file's first
// megabyte holding the image's second. Pads with 0xFF; false if too large.
bool pack_program_rom(const std::vector<uint8_t>& image, std::vector<uint8_t>& rom);

// A 68000 image of the system ROM into its file: padded to 128 KB with
// 0xFF, byte pairs swapped.
bool pack_system_rom(const std::vector<uint8_t>& image, std::vector<uint8_t>& rom);

// Padded with 0xFF to size bytes.
bool pad_rom(const std::vector<uint8_t>& image, uint64_t size, std::vector<uint8_t>& rom);
