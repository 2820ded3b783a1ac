// The 68000's 24-bit memory map: page tables, work and backup RAM, the vector
// page, the bank window and the slow paths that decode the devices.
#pragma once

#include <cstdint>

// 256 pages of 64 KB; each entry points to 64 KB of big-endian 68000 memory,
// or is null to send the access to the slow path.
extern uint8_t* read_pages[256];
extern uint8_t* write_pages[256];

// Selected P-ROM bank: 0 or a multiple of 1 MB.
extern uint32_t bank_offset;

struct bus_config {
    const uint8_t* p_rom;       // P-ROM image in 68000 byte order
    uint64_t p_rom_size;        // non-zero multiple of 64 KB
    const uint8_t* system_rom;  // at least 128 KB, first 128 KB byte-swapped
    uint32_t has_backup_ram;
};

void bus_init(const bus_config* config);
void bus_reset();
void select_vectors(int32_t system);
void backup_ram_lock(int32_t locked);
void bank_register_write(uint32_t address, uint32_t value);
void bank_map_rebuild();

// Slow paths: the only memory entry points besides the page tables.
// Addresses are 24-bit; word addresses are even.
uint8_t bus_read8_slow(uint32_t address);
uint16_t bus_read16_slow(uint32_t address);
void bus_write8_slow(uint32_t address, uint8_t value);
void bus_write16_slow(uint32_t address, uint16_t value);

// The device decode behind the slow paths (no page tables, no logging).
uint16_t bus_read16_decode(uint32_t address);
uint8_t bus_read8_decode(uint32_t address);
void bus_write8_decode(uint32_t address, uint8_t value);

// A big-endian 68000 word or long in host memory.
inline uint16_t load_be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

inline void store_be16(uint8_t* p, uint16_t value) {
    p[0] = static_cast<uint8_t>(value >> 8);
    p[1] = static_cast<uint8_t>(value);
}

inline void store_be32(uint8_t* p, uint32_t value) {
    p[0] = uint8_t(value >> 24);
    p[1] = uint8_t(value >> 16);
    p[2] = uint8_t(value >> 8);
    p[3] = uint8_t(value);
}

// ---- inline access through the live tables, slow path for a null page.
// Any 32-bit address; words are made even. A long is two word accesses, high
// word first (low word first for a descending write); when both words lie in
// one mapped page, one table entry serves both. Slow may name a wrapper of
// the slow path (the interpreter's brings the device time up to date first).
// Recompiled routines are made of these: the shapes below are the ones that
// compile best there (measure a change with the machine benchmark).
using bus_read8_fn = uint8_t (*)(uint32_t);
using bus_read16_fn = uint16_t (*)(uint32_t);
using bus_write8_fn = void (*)(uint32_t, uint8_t);
using bus_write16_fn = void (*)(uint32_t, uint16_t);

template <bus_read8_fn Slow = bus_read8_slow>
inline uint32_t bus_read8(uint32_t address) {
    address &= 0xFFFFFF;
    const uint8_t* page = read_pages[address >> 16];
    if (page) return page[address & 0xFFFF];
    return Slow(address);
}

template <bus_read16_fn Slow = bus_read16_slow>
inline uint32_t bus_read16(uint32_t address) {
    address &= 0xFFFFFE;
    const uint8_t* page = read_pages[address >> 16];
    if (page) {
        const uint8_t* p = page + (address & 0xFFFF);
        return uint32_t(p[0]) << 8 | p[1];
    }
    return Slow(address);
}

// A long as two word accesses: out of line, since it is the rare way.
template <bus_read16_fn Slow = bus_read16_slow>
[[gnu::noinline]] uint32_t bus_read32_words(uint32_t address) {
    const uint32_t high = bus_read16<Slow>(address);
    return high << 16 | bus_read16<Slow>(address + 2);
}

template <bus_read16_fn Slow = bus_read16_slow>
inline uint32_t bus_read32(uint32_t address) {
    const uint32_t a = address & 0xFFFFFE;
    const uint8_t* page = read_pages[a >> 16];
    if (page && (a & 0xFFFF) != 0xFFFE) {
        const uint8_t* p = page + (a & 0xFFFF);
        return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    }
    return bus_read32_words<Slow>(address);
}

template <bus_write8_fn Slow = bus_write8_slow>
inline void bus_write8(uint32_t address, uint32_t value) {
    address &= 0xFFFFFF;
    uint8_t* page = write_pages[address >> 16];
    if (page) page[address & 0xFFFF] = uint8_t(value);
    else Slow(address, uint8_t(value));
}

template <bus_write16_fn Slow = bus_write16_slow>
inline void bus_write16(uint32_t address, uint32_t value) {
    address &= 0xFFFFFE;
    uint8_t* page = write_pages[address >> 16];
    if (page) {
        uint8_t* p = page + (address & 0xFFFF);
        p[0] = uint8_t(value >> 8);
        p[1] = uint8_t(value);
    } else {
        Slow(address, uint16_t(value));
    }
}

// The host bytes of a long at an even address within one mapped write
// page, or null: such a long is one host access.
inline uint8_t* long_write_page(uint32_t even) {
    uint8_t* page = write_pages[even >> 16];
    return page && (even & 0xFFFF) != 0xFFFE ? page + (even & 0xFFFF) : nullptr;
}

template <bus_write16_fn Slow = bus_write16_slow>
[[gnu::noinline]] void bus_write32_words(uint32_t address, uint32_t value) {
    bus_write16<Slow>(address, value >> 16);
    bus_write16<Slow>(address + 2, value);
}

template <bus_write16_fn Slow = bus_write16_slow>
[[gnu::noinline]] void bus_write32_words_descending(uint32_t address, uint32_t value) {
    bus_write16<Slow>(address + 2, value);
    bus_write16<Slow>(address, value >> 16);
}

template <bus_write16_fn Slow = bus_write16_slow>
inline void bus_write32(uint32_t address, uint32_t value) {
    if (uint8_t* p = long_write_page(address & 0xFFFFFE)) {
        store_be32(p, value);
        return;
    }
    bus_write32_words<Slow>(address, value);
}

template <bus_write16_fn Slow = bus_write16_slow>
inline void bus_write32_descending(uint32_t address, uint32_t value) {
    if (uint8_t* p = long_write_page(address & 0xFFFFFE)) {
        store_be32(p, value);
        return;
    }
    bus_write32_words_descending<Slow>(address, value);
}

// ---- bus log of a native block run under verify.
// While logging, the live tables are empty: every access takes a slow path,
// is logged and is performed through the saved tables or the decode.
struct bus_log_entry {
    uint8_t is_write;  // 0 read, 1 write
    uint8_t size;      // 1 or 2 bytes; a long is two word entries, high first
    uint32_t address;
    uint32_t value;
};

extern int32_t bus_logging;
extern uint8_t* saved_read_pages[256];
extern uint8_t* saved_write_pages[256];

void bus_log_begin();
uint64_t bus_log_end(const bus_log_entry** log);

// Instruction-stream word for the replay: memory as mapped now, never a
// device, never logged; 0xFFFF where no ROM or RAM answers.
uint16_t verify_read_imm(uint32_t address);

// Ends the process with "error: out of memory" and status 1.
[[noreturn]] void fatal_out_of_memory();
