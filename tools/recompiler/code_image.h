// The 68000's view of the ROM code that can be translated: the program ROM
// at 0x000000-0x0FFFFF, the bank window at 0x200000-0x2FFFFF (bank 0) and the
// first 128 KB of the system ROM at 0xC00000.
#pragma once

#include <cstdint>
#include <vector>

#include "recompiled/entry_table.h"

// The parts of the 68000's memory map that the translator reasons about.
namespace memory_map {
constexpr uint32_t vectors_end = 0x80;  // the program ROM's vector table
constexpr uint32_t program_rom_end = 0x100000;
constexpr uint32_t work_ram = 0x100000;
constexpr uint32_t work_ram_end = 0x110000;
constexpr uint32_t bank_window = 0x200000;
constexpr uint32_t bank_window_end = 0x300000;
constexpr uint32_t system_rom = 0xC00000;
constexpr uint32_t system_rom_code_end = system_rom + uint32_t(recompiled_system_rom_size);
}  // namespace memory_map

enum class code_space : uint8_t { none, program, bank, system };

struct code_image {
    const uint8_t* p_rom = nullptr;  // 68000 byte order
    uint64_t p_rom_size = 0;
    const uint8_t* system_rom = nullptr;  // first 128 KB in 68000 byte order

    // The space an address belongs to; none for RAM, devices, the vector
    // area 0x000000-0x00007F and system ROM addresses at or above 0xC20000.
    code_space space_of(uint32_t address) const;

    // The big-endian word at an even address of a code space (0xFFFF
    // outside them).
    uint16_t word(uint32_t address) const;
    uint32_t longword(uint32_t address) const;

    // Host pointer to the byte at a code-space address, or null.
    const uint8_t* byte_pointer(uint32_t address) const;

    // The cartridge's exception vector (its table, at the start of the
    // program ROM, lies outside the code spaces).
    uint32_t cartridge_vector(uint32_t vector) const {
        const uint8_t* p = p_rom + vector * 4;
        return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    }
};

// A view of ROM images held in vectors, which must outlive it.
inline code_image code_image_of(const std::vector<uint8_t>& p_rom,
                                const std::vector<uint8_t>& system_rom) {
    code_image image;
    image.p_rom = p_rom.data();
    image.p_rom_size = p_rom.size();
    image.system_rom = system_rom.data();
    return image;
}
