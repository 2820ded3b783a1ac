// Memory map, page tables, bank window, slow paths and device decode.
#include "core/bus.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "video_io/io.h"
#include "video_io/video.h"

// Keeps the 68000 address space as tables of 64 KB pages, and handles the accesses that find no
// page. Initialisation points entries at ROM and RAM; later bank, vector and backup RAM switches
// only repoint entries. A null entry leads to the slow paths, which pick video, palette, I/O or
// the bank register from the address. Between bus_log_begin and bus_log_end the live tables are
// blank and the saved copies stand in for them, so accesses are recorded and still carried out.
uint8_t* read_pages[256];
uint8_t* write_pages[256];
uint8_t* saved_read_pages[256];
uint8_t* saved_write_pages[256];
uint32_t bank_offset;
int32_t bus_logging;

namespace {

constexpr uint32_t page_size = 0x10000;
constexpr uint32_t one_mb = 0x100000;

uint8_t work_ram[page_size];
uint8_t backup_ram[page_size];
// A private page because the ROM images are const: P-ROM contents with the system ROM's vectors
// laid over the start.
uint8_t vector_page[page_size];
bus_config config;

// The buffer is kept and reused from one logged block to the next; appending may move it.
bus_log_entry* bus_log;
uint64_t bus_log_count;
uint64_t bus_log_capacity;

// The tables that page switches act on: the saved copies while a verified
// block runs, the live ones otherwise.
uint8_t** active_read_table() { return bus_logging ? saved_read_pages : read_pages; }

uint8_t** active_write_table() { return bus_logging ? saved_write_pages : write_pages; }

// The cast only fits the table's element type. These pointers belong in read tables alone, since
// the image is const.
uint8_t* p_rom_at(uint64_t offset) { return const_cast<uint8_t*>(config.p_rom + offset); }

uint8_t* system_rom_at(uint64_t offset) { return const_cast<uint8_t*>(config.system_rom + offset); }

bool has_bank_window() { return config.p_rom_size > one_mb; }

// Offset in the P-ROM image of byte `within` (0 to 0xFFFFF) of the bank
// window at 0x200000: past the first megabyte, from the selected bank on and
// wrapping at the image's end; a P-ROM of 1 MB or less simply repeats.
uint64_t window_offset(uint32_t within) {
    // With a 3 MB image and bank_offset 0x300000, the first byte is 1 MB + (3 MB % 2 MB) = 2 MB
    // into the image.
    if (has_bank_window())
        return one_mb + uint32_t(bank_offset + within) % (config.p_rom_size - one_mb);
    // A 512 KB image maps window byte 0x90000 to offset 0x10000.
    return within % config.p_rom_size;
}

// The P-ROM byte behind an address of 0x2F0000-0x2FFFFF, the last page of
// the bank window, as read page 0x2F maps it; null outside that page or
// without a bank window.
const uint8_t* banked_rom_byte(uint32_t address) {
    if (address < 0x2F0000 || address > 0x2FFFFF || !has_bank_window()) return nullptr;
    return config.p_rom + window_offset(address - 0x200000);
}

void bus_log_append(uint8_t is_write, uint8_t size, uint32_t address, uint32_t value) {
    // Capacity goes 4096, 8192, 16384 and so on; the first realloc acts on a null pointer and so
    // allocates.
    if (bus_log_count == bus_log_capacity) {
        uint64_t capacity = bus_log_count == 0 ? 4096 : bus_log_count * 2;
        void* grown = realloc(bus_log, capacity * sizeof(bus_log_entry));
        if (!grown) fatal_out_of_memory();
        bus_log = static_cast<bus_log_entry*>(grown);
        bus_log_capacity = capacity;
    }
    bus_log[bus_log_count++] = bus_log_entry{is_write, size, address, value};
}

// Matches 0x3C0000 to 0x3DFFFF, which also lies inside the is_io range, so callers must test for
// video first.
bool is_video(uint32_t address) { return (address & 0xFE0000) == 0x3C0000; }

bool is_palette(uint32_t address) { return address >= 0x400000 && address <= 0x7FFFFF; }

bool is_io(uint32_t address) { return address >= 0x300000 && address <= 0x3FFFFF; }

bool is_bank_area(uint32_t address) { return address >= 0x200000 && address <= 0x2FFFFF; }

void bus_write16_decode(uint32_t address, uint16_t value) {
    if (is_video(address)) {
        video_reg_write(address, value);
    } else if (is_palette(address)) {
        palette_write(address, value);
    } else if (is_io(address)) {
        // I/O is byte-wide: the high byte goes to the even address first, then the low byte to the
        // odd one.
        io_write8(address, static_cast<uint8_t>(value >> 8));
        io_write8(address | 1, static_cast<uint8_t>(value));
    } else if (is_bank_area(address)) {
        bank_register_write(address, value);
    }
}

}  // namespace

[[noreturn]] void fatal_out_of_memory() {
    fputs("error: out of memory\n", stderr);
    exit(1);
}

// ---- memory map

void bus_init(const bus_config* cfg) {
    // Copies the structure but not the images, which must outlive the mapping.
    config = *cfg;
    for (int p = 0; p < 256; ++p) {
        read_pages[p] = nullptr;
        write_pages[p] = nullptr;
    }
    // Images under 1 MB repeat through the first megabyte: with 512 KB, page 8 maps offset 0
    // again.
    uint64_t low_size = config.p_rom_size < one_mb ? config.p_rom_size : one_mb;
    for (uint32_t p = 0x00; p <= 0x0F; ++p)
        read_pages[p] = p_rom_at((uint64_t{p} * page_size) % low_size);
    // All sixteen pages share the same 64 KB, so work RAM mirrors through the megabyte.
    for (uint32_t p = 0x10; p <= 0x1F; ++p) {
        read_pages[p] = work_ram;
        write_pages[p] = work_ram;
    }
    for (uint32_t p = 0xC0; p <= 0xCF; ++p) read_pages[p] = system_rom_at((p & 1) ? page_size : 0);
    if (config.has_backup_ram)
        for (uint32_t p = 0xD0; p <= 0xDF; ++p) read_pages[p] = backup_ram;

    // Page 0 is switched as a whole, so everything after the 32 four-byte vectors must still read
    // as P-ROM.
    memcpy(vector_page, config.p_rom, page_size);
    memcpy(vector_page, config.system_rom, 128);

    bank_offset = 0;
    bank_map_rebuild();
    // Must follow the P-ROM loop above, which also fills entry 0.
    active_read_table()[0] = vector_page;
    // Backup RAM starts locked: reads stay mapped, while writes reach the decode, which matches no
    // device there and drops them.
    for (uint32_t p = 0xD0; p <= 0xDF; ++p) active_write_table()[p] = nullptr;
}

// Restores the mappings of a fresh start but leaves the contents of work and backup RAM alone.
void bus_reset() {
    bank_offset = 0;
    bank_map_rebuild();
    active_read_table()[0] = vector_page;
    for (uint32_t p = 0xD0; p <= 0xDF; ++p) active_write_table()[p] = nullptr;
}

void select_vectors(int32_t system) { active_read_table()[0] = system ? vector_page : p_rom_at(0); }

void backup_ram_lock(int32_t locked) {
    // Without backup RAM, unlocking still leaves the pages null.
    uint8_t* page = (config.has_backup_ram && !locked) ? backup_ram : nullptr;
    uint8_t** table = active_write_table();
    for (uint32_t p = 0xD0; p <= 0xDF; ++p) table[p] = page;
}

// Only the top 16 bytes of the window select a bank. The low three bits count megabytes, so value
// 2 gives bank_offset 0x200000.
void bank_register_write(uint32_t address, uint32_t value) {
    if (address < 0x2FFFF0 || address > 0x2FFFFF) return;
    if (!has_bank_window()) return;
    bank_offset = (value & 7) << 20;
    bank_map_rebuild();
}

void bank_map_rebuild() {
    // Goes through the active table so that a bank switch inside a logged block leaves the live
    // tables blank; a live entry would let later accesses skip the log.
    uint8_t** table = active_read_table();
    for (uint32_t i = 0; i < 16; ++i) table[0x20 + i] = p_rom_at(window_offset(i * page_size));
}

// ---- decode

uint16_t bus_read16_decode(uint32_t address) {
    if (is_video(address)) return video_reg_read(address);
    if (is_palette(address)) return palette_read(address);
    if (is_io(address)) {
        uint16_t high = io_read8(address);
        return static_cast<uint16_t>(high << 8 | io_read8(address | 1));
    }
    if (const uint8_t* rom = banked_rom_byte(address & 0xFFFFFE)) return load_be16(rom);
    return 0xFFFF;
}

uint8_t bus_read8_decode(uint32_t address) {
    if (is_video(address) || is_palette(address)) {
        // These devices are read as words; the even address takes the high byte.
        uint16_t word = bus_read16_decode(address & 0xFFFFFE);
        return static_cast<uint8_t>((address & 1) ? word : word >> 8);
    }
    if (is_io(address)) return io_read8(address);
    if (const uint8_t* rom = banked_rom_byte(address)) return *rom;
    return 0xFF;
}

void bus_write8_decode(uint32_t address, uint8_t value) {
    if (is_video(address)) {
        // The byte is put on both halves of the word: 0x12 is written as 0x1212.
        video_reg_write(address & 0xFFFFFE, static_cast<uint16_t>(value * 0x0101));
    } else if (is_palette(address)) {
        uint32_t even = address & 0xFFFFFE;
        // Read, merge, write back: with 0x1234 stored, 0xAB gives 0xAB34 at the even address and
        // 0x12AB at the odd one.
        uint16_t word = palette_read(even);
        if (address & 1) word = static_cast<uint16_t>((word & 0xFF00) | value);
        else word = static_cast<uint16_t>(value << 8 | (word & 0x00FF));
        palette_write(even, word);
    } else if (is_io(address)) {
        io_write8(address, value);
    } else if (is_bank_area(address)) {
        bank_register_write(address, value);
    }
}

// ---- slow paths

uint8_t bus_read8_slow(uint32_t address) {
    if (!bus_logging) return bus_read8_decode(address);
    // While logging, a blank live entry says nothing about the mapping, so the saved table decides
    // between memory and device.
    const uint8_t* page = saved_read_pages[address >> 16];
    uint8_t value = page ? page[address & 0xFFFF] : bus_read8_decode(address);
    bus_log_append(0, 1, address, value);
    return value;
}

uint16_t bus_read16_slow(uint32_t address) {
    if (!bus_logging) return bus_read16_decode(address);
    const uint8_t* page = saved_read_pages[address >> 16];
    uint16_t value = page ? load_be16(page + (address & 0xFFFF)) : bus_read16_decode(address);
    bus_log_append(0, 2, address, value);
    return value;
}

void bus_write8_slow(uint32_t address, uint8_t value) {
    if (!bus_logging) {
        bus_write8_decode(address, value);
        return;
    }
    // Writes are logged before they are performed, reads afterwards because their value is needed.
    // Either way entries stay in access order.
    bus_log_append(1, 1, address, value);
    uint8_t* page = saved_write_pages[address >> 16];
    if (page) page[address & 0xFFFF] = value;
    else bus_write8_decode(address, value);
}

void bus_write16_slow(uint32_t address, uint16_t value) {
    if (!bus_logging) {
        bus_write16_decode(address, value);
        return;
    }
    bus_log_append(1, 2, address, value);
    uint8_t* page = saved_write_pages[address >> 16];
    if (page) store_be16(page + (address & 0xFFFF), value);
    else bus_write16_decode(address, value);
}

// ---- bus log

void bus_log_begin() {
    bus_log_count = 0;
    bus_logging = 1;
    memcpy(saved_read_pages, read_pages, sizeof read_pages);
    memcpy(saved_write_pages, write_pages, sizeof write_pages);
    // Blanking must come after the copies, or the mapping would be lost.
    memset(read_pages, 0, sizeof read_pages);
    memset(write_pages, 0, sizeof write_pages);
}

// Page switches made during the block were applied to the saved tables, so copying them back keeps
// those switches. The returned log stays valid only until logging resumes, which overwrites or
// moves it.
uint64_t bus_log_end(const bus_log_entry** log) {
    bus_logging = 0;
    memcpy(read_pages, saved_read_pages, sizeof read_pages);
    memcpy(write_pages, saved_write_pages, sizeof write_pages);
    *log = bus_log;
    return bus_log_count;
}

uint16_t verify_read_imm(uint32_t address) {
    uint32_t even = address & 0xFFFFFE;
    // Reads the table in force directly, so a replay during logging neither adds entries nor
    // triggers device reads.
    if (const uint8_t* page = active_read_table()[even >> 16])
        return load_be16(page + (even & 0xFFFF));
    if (const uint8_t* rom = banked_rom_byte(even)) return load_be16(rom);
    return 0xFFFF;
}
