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
    const uint8_t* p_rom;     // P-ROM image in 68000 byte order
    uint64_t p_rom_size;      // non-zero multiple of 64 KB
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
