#include "driver/rom_loader.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/checked_file.h"

namespace {

// The system files beside the system ROM.
constexpr const char* system_fix_file = "sfix.sfix";
constexpr const char* system_sound_file = "sm1.sm1";
constexpr const char* zoom_table_file = "000-lo.lo";

constexpr uint64_t system_rom_bytes = 131072;
constexpr uint64_t system_fix_bytes = 131072;
constexpr uint64_t system_sound_bytes = 131072;
constexpr uint64_t zoom_table_bytes = 65536;
// The sound chip addresses 24 bits of the joined sample ROMs.
constexpr uint64_t sample_space_bytes = 0x1000000;
// The most of a file the board can reach, so an oversize file costs no more
// than that: the system ROM's window of the memory map, the Z80's 256 banks
// of 16 KB, and 4096 fix tiles of 32 bytes per fix bank (256 banks at most).
constexpr uint64_t system_rom_window_bytes = 0x100000;
constexpr uint64_t sound_program_reach_bytes = 0x400000;
constexpr uint64_t fix_bank_bytes = 4096 * 32;

uint64_t fix_rom_reach(uint32_t fix_bank_type) {
    return fix_bank_type ? 256 * fix_bank_bytes : fix_bank_bytes;
}

bool out_of_memory = false;
// A file of the set could not be opened or read (as opposed to one that was
// read but cannot be used).
bool file_unreadable = false;

// A heap buffer of `size` bytes (at least one), zeroed on request; null
// after printing "error: out of memory" when it cannot be had.
uint8_t* allocate(uint64_t size, bool zeroed) {
    if (size == 0) size = 1;
    void* buffer = zeroed ? calloc(size, 1) : malloc(size);
    if (!buffer) {
        fprintf(stderr, "error: out of memory\n");
        out_of_memory = true;
    }
    return static_cast<uint8_t*>(buffer);
}

// A file the devices read a fixed amount of must hold at least that much.
bool long_enough(const char* name, uint64_t size, uint64_t needed, const char* needed_text) {
    if (size >= needed) return true;
    fprintf(stderr, "error: %s holds %" PRIu64 " bytes; it must hold at least %s\n", name, size,
            needed_text);
    return false;
}

}  // namespace

std::string rom_file_path(const char* dir, const char* name) {
    return std::string(dir) + "/" + name;
}

std::vector<std::string> rom_set_files(const char* rom_path, const char* bios_path,
                                       const char* bios_name, const game_descriptor* game) {
    std::vector<std::string> files;
    for (const rom_layout_entry& row : game->p_rom_layout) {
        if (!row.file) break;
        files.push_back(rom_file_path(rom_path, row.file));
    }
    for (const char* name : {bios_name, system_fix_file, system_sound_file, zoom_table_file})
        files.push_back(rom_file_path(bios_path, name));
    for (const char* name : game->c_rom_files) {
        if (!name) break;
        files.push_back(rom_file_path(rom_path, name));
    }
    files.push_back(rom_file_path(rom_path, game->s_rom_file));
    files.push_back(rom_file_path(rom_path, game->m1_file));
    for (const char* name : game->v_rom_files) {
        if (!name) break;
        files.push_back(rom_file_path(rom_path, name));
    }
    return files;
}

uint8_t* read_rom_file(const char* dir, const char* name, uint64_t* size, uint64_t limit) {
    const std::string joined = rom_file_path(dir, name);
    const char* path = joined.c_str();

    // Only a regular file has a size to read: a directory or a pipe is refused.
    bool refused = false;
    FILE* file = open_regular(path, &refused);
    if (!file) {
        if (!refused) fprintf(stderr, "error: cannot open %s\n", path);
        file_unreadable = true;
        return nullptr;
    }
    off_t end = fseeko(file, 0, SEEK_END) == 0 ? ftello(file) : -1;
    if (end < 0 || fseeko(file, 0, SEEK_SET) != 0) {
        fprintf(stderr, "error: cannot read %s\n", path);
        fclose(file);
        file_unreadable = true;
        return nullptr;
    }
    uint64_t file_size = std::min(static_cast<uint64_t>(end), limit);
    uint8_t* buffer = allocate(file_size, false);
    if (!buffer) {
        fclose(file);
        return nullptr;
    }
    if (fread(buffer, 1, file_size, file) != file_size) {
        fprintf(stderr, "error: cannot read %s\n", path);
        fclose(file);
        free(buffer);
        file_unreadable = true;
        return nullptr;
    }
    fclose(file);
    *size = file_size;
    return buffer;
}

void swap_byte_pairs(uint8_t* buffer, uint64_t n) {
    for (uint64_t i = 0; i + 1 < n; i += 2) {
        uint8_t first = buffer[i];
        buffer[i] = buffer[i + 1];
        buffer[i + 1] = first;
    }
}

uint8_t* load_program_rom(const char* dir, const game_descriptor* game) {
    uint8_t* image = allocate(game->p_rom_size, true);
    if (!image) return nullptr;
    for (const rom_layout_entry& row : game->p_rom_layout) {
        if (!row.file) break;
        uint64_t size = 0;
        uint8_t* file = read_rom_file(dir, row.file, &size, uint64_t{row.file_offset} + row.length);
        if (!file) {
            free(image);
            return nullptr;
        }
        if (uint64_t{row.file_offset} + row.length > size ||
            uint64_t{row.dest_offset} + row.length > game->p_rom_size) {
            fprintf(stderr, "error: %s is smaller than the layout expects\n", row.file);
            free(file);
            free(image);
            return nullptr;
        }
        memcpy(image + row.dest_offset, file + row.file_offset, row.length);
        if (row.swap && row.length > 1) swap_byte_pairs(image + row.dest_offset, row.length);
        free(file);
    }
    return image;
}

uint8_t* load_sprite_roms(const char* dir, const game_descriptor* game) {
    uint8_t* image = allocate(game->c_rom_size, true);
    if (!image) return nullptr;
    // Every pair is read, also after a failed one, so each missing file is
    // named.
    bool failed = false;
    uint64_t position = 0;
    for (int pair = 0; pair < 8; ++pair) {
        const char* even_name = game->c_rom_files[2 * pair];
        const char* odd_name = game->c_rom_files[2 * pair + 1];
        if (!even_name) break;
        // One byte more than the room left is enough to see that a file
        // does not fit.
        const uint64_t room = game->c_rom_size - position;
        const uint64_t limit = room / 2 + 1;
        uint64_t even_size = 0, odd_size = 0;
        uint8_t* even = read_rom_file(dir, even_name, &even_size, limit);
        uint8_t* odd = odd_name ? read_rom_file(dir, odd_name, &odd_size, limit) : nullptr;
        if (!even || !odd) {
            failed = true;
        } else if (2 * std::max(even_size, odd_size) > room) {
            fprintf(stderr,
                    "error: %s and %s do not fit in the sprite image of %" PRIu32 " bytes\n",
                    even_name, odd_name, game->c_rom_size);
            failed = true;
        } else if (even_size != odd_size) {
            fprintf(stderr, "error: %s and %s differ in size (%" PRIu64 " and %" PRIu64 " bytes)\n",
                    even_name, odd_name, even_size, odd_size);
            failed = true;
        } else if (!failed) {
            uint8_t* out = image + position;
            for (uint64_t i = 0; i < even_size; ++i) {
                out[2 * i] = even[i];
                out[2 * i + 1] = odd[i];
            }
            position += 2 * even_size;
        }
        free(even);
        free(odd);
    }
    if (failed) {
        free(image);
        return nullptr;
    }
    return image;
}

int load_rom_set(const char* rom_path, const char* bios_path, const char* bios_name,
                 const game_descriptor* game, rom_set* set) {
    *set = rom_set{};
    out_of_memory = false;
    file_unreadable = false;

    set->p_rom = load_program_rom(rom_path, game);
    set->system_rom =
        read_rom_file(bios_path, bios_name, &set->system_rom_size, system_rom_window_bytes);
    set->system_fix =
        read_rom_file(bios_path, system_fix_file, &set->system_fix_size, system_fix_bytes);
    set->system_sound =
        read_rom_file(bios_path, system_sound_file, &set->system_sound_size, system_sound_bytes);
    set->zoom_table =
        read_rom_file(bios_path, zoom_table_file, &set->zoom_table_size, zoom_table_bytes);
    set->c_rom = load_sprite_roms(rom_path, game);
    set->s_rom = read_rom_file(rom_path, game->s_rom_file, &set->s_rom_size,
                               fix_rom_reach(game->fix_bank_type));
    set->m1 = read_rom_file(rom_path, game->m1_file, &set->m1_size, sound_program_reach_bytes);
    if (out_of_memory) return 1;
    if (!set->p_rom || !set->system_rom || !set->system_fix || !set->system_sound ||
        !set->zoom_table || !set->c_rom || !set->s_rom || !set->m1) {
        // Files that are all there but do not fit the layout have had their
        // own lines; the closing line says what is wrong with the set.
        if (file_unreadable)
            fprintf(stderr, "error: missing ROM files; see docs/running.md for the expected set\n");
        else
            fprintf(stderr, "error: unusable ROM files; see docs/running.md for the expected set\n");
        return 1;
    }
    if (set->system_rom_size < system_rom_bytes) {
        fprintf(stderr, "error: %s is not a 128 KB system ROM\n", bios_name);
        return 1;
    }
    bool sizes_ok = long_enough(system_fix_file, set->system_fix_size, system_fix_bytes,
                                "131072 bytes (128 KB)");
    sizes_ok &= long_enough(system_sound_file, set->system_sound_size, system_sound_bytes,
                            "131072 bytes (128 KB)");
    sizes_ok &=
        long_enough(zoom_table_file, set->zoom_table_size, zoom_table_bytes, "65536 bytes (64 KB)");
    sizes_ok &= long_enough(game->m1_file, set->m1_size, 1, "1 byte");
    if (!sizes_ok) return 1;
    swap_byte_pairs(set->system_rom, system_rom_bytes);

    // Every file is read, also after a failed one, so each missing file is
    // named.
    bool v_roms_ok = true;
    uint64_t joined = 0;
    for (const char* name : game->v_rom_files) {
        if (!name) break;
        int32_t n = set->v_rom_count;
        set->v_roms[n] =
            read_rom_file(rom_path, name, &set->v_rom_sizes[n], sample_space_bytes - joined);
        if (!set->v_roms[n]) {
            v_roms_ok = false;
            continue;
        }
        joined += set->v_rom_sizes[n];
        set->v_rom_count = n + 1;
    }
    return v_roms_ok ? 0 : 1;
}

void release_rom_set(rom_set* set) {
    free(set->p_rom);
    free(set->system_rom);
    free(set->system_fix);
    free(set->system_sound);
    free(set->zoom_table);
    free(set->c_rom);
    free(set->s_rom);
    free(set->m1);
    for (int32_t i = 0; i < set->v_rom_count; ++i) free(set->v_roms[i]);
    *set = rom_set{};
}
