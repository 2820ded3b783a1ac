// The compiled-in cartridge description and the loading of its ROM files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct rom_layout_entry {
    const char* file;  // null ends the list
    uint32_t file_offset;
    uint32_t dest_offset;
    uint32_t length;
    uint32_t swap;  // non-zero: exchange the bytes of every 16-bit pair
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

// The path of a ROM file as the loader opens it: dir/name.
std::string rom_file_path(const char* dir, const char* name);

// Every file that load_rom_set reads, as rom_file_path gives it, in the
// order it reads them.
std::vector<std::string> rom_set_files(const char* rom_path, const char* bios_path,
                                       const char* bios_name, const game_descriptor* game);

// Whole file into a malloc'd buffer, or null ("error: cannot open" printed
// when the file cannot be opened). Of a file longer than limit only the
// first limit bytes are read, so an oversize file costs no more memory than
// its use; *size is the count read.
uint8_t* read_rom_file(const char* dir, const char* name, uint64_t* size,
                       uint64_t limit = UINT64_MAX);
void swap_byte_pairs(uint8_t* buffer, uint64_t n);
uint8_t* load_program_rom(const char* dir, const game_descriptor* game);
uint8_t* load_sprite_roms(const char* dir, const game_descriptor* game);

// Every image of the ROM set, as the loading phase leaves it. Buffers are
// heap buffers; sizes are the bytes read (see read_rom_file).
struct rom_set {
    uint8_t* p_rom;       // p_rom_size bytes, 68000 byte order
    uint8_t* system_rom;  // at least 128 KB, the first 128 KB swapped
    uint64_t system_rom_size;
    uint8_t* system_fix;  // at least 128 KB
    uint64_t system_fix_size;
    uint8_t* system_sound;  // at least 128 KB
    uint64_t system_sound_size;
    uint8_t* zoom_table;  // at least 64 KB
    uint64_t zoom_table_size;
    uint8_t* c_rom;  // c_rom_size bytes, pairs interleaved
    uint8_t* s_rom;
    uint64_t s_rom_size;
    uint8_t* m1;  // at least one byte
    uint64_t m1_size;
    uint8_t* v_roms[8];
    uint64_t v_rom_sizes[8];
    int32_t v_rom_count;
};

// Loads the whole set: game files from rom_path, the system files from
// bios_path (bios_name is the system ROM's file name). Returns 0, or 1 after
// printing its error lines; whatever was read stays in set either way.
int load_rom_set(const char* rom_path, const char* bios_path, const char* bios_name,
                 const game_descriptor* game, rom_set* set);

// Frees every buffer of the set and clears it.
void release_rom_set(rom_set* set);
