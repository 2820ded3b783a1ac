#include "tools/recompiler/code_image.h"

code_space code_image::space_of(uint32_t address) const {
    address &= 0xFFFFFF;
    if (address >= 0x80 && address < 0x100000) return code_space::program;
    if (address >= 0x200000 && address < 0x300000) return code_space::bank;
    if (address >= 0xC00000 && address < 0xC20000) return code_space::system;
    return code_space::none;
}

const uint8_t* code_image::byte_pointer(uint32_t address) const {
    address &= 0xFFFFFF;
    switch (space_of(address)) {
    case code_space::program: {
        const uint64_t first = p_rom_size < 0x100000 ? p_rom_size : 0x100000;
        return p_rom + address % first;
    }
    case code_space::bank: {
        const uint32_t offset = address - 0x200000;
        if (p_rom_size > 0x100000) return p_rom + 0x100000 + offset % (p_rom_size - 0x100000);
        return p_rom + offset % p_rom_size;
    }
    case code_space::system: return system_rom + (address - 0xC00000);
    case code_space::none: break;
    }
    return nullptr;
}

uint16_t code_image::word(uint32_t address) const {
    const uint8_t* p = byte_pointer(address & ~1u);
    if (!p) return 0xFFFF;
    return uint16_t(p[0] << 8 | p[1]);
}

uint32_t code_image::longword(uint32_t address) const {
    return uint32_t(word(address)) << 16 | word(address + 2);
}
