/*
 * Classifies 68000 addresses and reads ROM code through them. space_of picks the space,
 * byte_pointer turns the address into a host pointer, and word and longword read through that
 * pointer in big-endian order. Addresses are cut to 24 bits first.
 */
#include "tools/recompiler/code_image.h"

namespace mm = memory_map;

code_space code_image::space_of(uint32_t address) const {
    address &= 0xFFFFFF;
    if (address >= mm::vectors_end && address < mm::program_rom_end) return code_space::program;
    if (address >= mm::bank_window && address < mm::bank_window_end) return code_space::bank;
    if (address >= mm::system_rom && address < mm::system_rom_code_end) return code_space::system;
    return code_space::none;
}

const uint8_t* code_image::byte_pointer(uint32_t address) const {
    address &= 0xFFFFFF;
    switch (space_of(address)) {
    case code_space::program: {
        // A short ROM repeats: with 0x80000 bytes, address 0x90000 reads offset 0x10000. The size
        // must not be zero.
        const uint64_t first = p_rom_size < mm::program_rom_end ? p_rom_size : mm::program_rom_end;
        return p_rom + address % first;
    }
    case code_space::bank: {
        // Bank 0: the program ROM past its first megabyte.
        const uint32_t offset = address - mm::bank_window;
        if (p_rom_size > mm::program_rom_end)
            return p_rom + mm::program_rom_end + offset % (p_rom_size - mm::program_rom_end);
        return p_rom + offset % p_rom_size;
    }
    case code_space::system: return system_rom + (address - mm::system_rom);
    case code_space::none: break;
    }
    return nullptr;
}

uint16_t code_image::word(uint32_t address) const {
    // An odd address reads the word that holds it.
    const uint8_t* p = byte_pointer(address & ~1u);
    if (!p) return 0xFFFF;
    return uint16_t(p[0] << 8 | p[1]);
}

uint32_t code_image::longword(uint32_t address) const {
    // Each half is looked up by itself, so at 0x0FFFFE the low half is 0xFFFF.
    return uint32_t(word(address)) << 16 | word(address + 2);
}
