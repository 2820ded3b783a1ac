// The compiled-in cartridge description and the loading of its ROM files.
#pragma once

#include <cstdint>

struct rom_layout_entry {
    const char* file;        // null ends the list
    uint32_t file_offset;
    uint32_t dest_offset;
    uint32_t length;
    uint32_t swap;           // non-zero: exchange the bytes of every 16-bit pair
};

struct game_descriptor {
    const char* set_name;
    const char* title;
    uint32_t p_rom_size;
    rom_layout_entry p_rom_layout[8];
    uint32_t c_rom_size;
    const char* c_rom_files[16];  // pairs: even bytes, odd bytes
    const char* s_rom_file;
    const char* m1_file;
    const char* v_rom_files[8];
    uint32_t fix_bank_type;
};

extern const game_descriptor varnock_descriptor;

// Whole file into a malloc'd buffer, or null ("error: cannot open" printed
// when the file cannot be opened).
uint8_t* read_rom_file(const char* dir, const char* name, uint64_t* size);
void swap_byte_pairs(uint8_t* buffer, uint64_t n);
uint8_t* load_program_rom(const char* dir, const game_descriptor* game);
uint8_t* load_sprite_roms(const char* dir, const game_descriptor* game);
