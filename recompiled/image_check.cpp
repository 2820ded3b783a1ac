/*
 * Hashes both loaded images and compares the results with the table's stored checksums.
 */
#include "recompiled/entry_table.h"

bool recompiled_images_match(const uint8_t* p_rom, uint64_t p_rom_size, const uint8_t* system_rom) {
    // system_rom must hold 0x20000 bytes, read only once the P-ROM matches.
    return rom_image_checksum(p_rom, p_rom_size) == recompiled_p_rom_checksum &&
           rom_image_checksum(system_rom, recompiled_system_rom_size) ==
               recompiled_system_rom_checksum;
}
