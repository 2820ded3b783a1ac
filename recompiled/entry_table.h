// The compiled-in table of recompiled routines: every 68000 entry address
// with the routine that holds it, sorted by address.
#pragma once

#include <cstdint>

// A routine takes nothing and returns nothing; it works on cpu_state.
using recompiled_routine = void();

struct entry_table_row {
    uint32_t address;
    recompiled_routine* routine;
};

extern const entry_table_row entry_table[];
extern const uint64_t entry_table_count;

// The part of the system ROM that routines are translated from: its first
// 128 KB.
constexpr uint64_t recompiled_system_rom_size = 0x20000;

// Checksums of the images the routines were translated from: the P-ROM image
// and the first recompiled_system_rom_size bytes of the system ROM as loaded
// (byte pairs swapped). Both are 0 for an empty table.
extern const uint64_t recompiled_p_rom_checksum;
extern const uint64_t recompiled_system_rom_checksum;

// True when the loaded P-ROM image (p_rom_size bytes) and the system ROM's
// first 128 KB are the images the routines were translated from.
bool recompiled_images_match(const uint8_t* p_rom, uint64_t p_rom_size, const uint8_t* system_rom);

// FNV-1a over an image; the translator and the program use the same one.
inline uint64_t rom_image_checksum(const uint8_t* data, uint64_t size) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (uint64_t i = 0; i < size; ++i) {
        h ^= data[i];
        h *= 0x100000001b3ull;
    }
    return h;
}
