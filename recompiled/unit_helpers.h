// Included first by every generated translation unit: the unit's own static
// helpers for memory access through the page tables, the stack, SR
// composition and the flag arithmetic that routines call by name. The
// instruction semantics come from the interpreter's m68k_ops.h, so native
// code and the interpreter compute the same results and flags.
#pragma once

#include <cstdint>

#include "core/bus.h"
#include "core/executor.h"
#include "core/machine.h"
#include "lib/m68k_interp/m68k_cycles.h"
#include "lib/m68k_interp/m68k_ops.h"

namespace {

// ---- memory: a table index and a null test; the slow path for null pages.

[[maybe_unused]] inline uint32_t read8(uint32_t address) {
    address &= 0xFFFFFF;
    const uint8_t* page = read_pages[address >> 16];
    if (page) return page[address & 0xFFFF];
    return bus_read8_slow(address);
}

[[maybe_unused]] inline uint32_t read16(uint32_t address) {
    address &= 0xFFFFFE;
    const uint8_t* page = read_pages[address >> 16];
    if (page) {
        const uint8_t* p = page + (address & 0xFFFF);
        return uint32_t(p[0]) << 8 | p[1];
    }
    return bus_read16_slow(address);
}

[[maybe_unused]] inline uint32_t read32(uint32_t address) {
    uint32_t high = read16(address);
    return high << 16 | read16(address + 2);
}

[[maybe_unused]] inline void write8(uint32_t address, uint32_t value) {
    address &= 0xFFFFFF;
    uint8_t* page = write_pages[address >> 16];
    if (page)
        page[address & 0xFFFF] = uint8_t(value);
    else
        bus_write8_slow(address, uint8_t(value));
}

[[maybe_unused]] inline void write16(uint32_t address, uint32_t value) {
    address &= 0xFFFFFE;
    uint8_t* page = write_pages[address >> 16];
    if (page) {
        uint8_t* p = page + (address & 0xFFFF);
        p[0] = uint8_t(value >> 8);
        p[1] = uint8_t(value);
    } else {
        bus_write16_slow(address, uint16_t(value));
    }
}

[[maybe_unused]] inline void write32(uint32_t address, uint32_t value) {
    write16(address, value >> 16);
    write16(address + 2, value);
}

// A long written to a -(An) destination: low word first.
[[maybe_unused]] inline void write32_descending(uint32_t address, uint32_t value) {
    write16(address + 2, value);
    write16(address, value >> 16);
}

[[maybe_unused]] inline uint32_t pop16() {
    uint32_t v = read16(cpu_state.a_reg[7]);
    cpu_state.a_reg[7] += 2;
    return v;
}

[[maybe_unused]] inline uint32_t pop32() {
    uint32_t v = read32(cpu_state.a_reg[7]);
    cpu_state.a_reg[7] += 4;
    return v;
}

[[maybe_unused]] inline void push32(uint32_t value) {
    cpu_state.a_reg[7] -= 4;
    write32(cpu_state.a_reg[7], value);
}

[[maybe_unused]] inline uint32_t get_sr() { return m68k::compose_sr(cpu_state); }

// ---- flag arithmetic: (a = source, b = destination)

[[maybe_unused]] inline uint32_t add8(uint32_t a, uint32_t b) { return m68k::add<8>(cpu_state, a, b); }
[[maybe_unused]] inline uint32_t add16(uint32_t a, uint32_t b) { return m68k::add<16>(cpu_state, a, b); }
[[maybe_unused]] inline uint32_t add32(uint32_t a, uint32_t b) { return m68k::add<32>(cpu_state, a, b); }
[[maybe_unused]] inline uint32_t sub8(uint32_t a, uint32_t b) { return m68k::sub<8>(cpu_state, a, b); }
[[maybe_unused]] inline uint32_t sub16(uint32_t a, uint32_t b) { return m68k::sub<16>(cpu_state, a, b); }
[[maybe_unused]] inline uint32_t sub32(uint32_t a, uint32_t b) { return m68k::sub<32>(cpu_state, a, b); }
[[maybe_unused]] inline void cmp8(uint32_t a, uint32_t b) { m68k::cmp<8>(cpu_state, a, b); }
[[maybe_unused]] inline void cmp16(uint32_t a, uint32_t b) { m68k::cmp<16>(cpu_state, a, b); }
[[maybe_unused]] inline void cmp32(uint32_t a, uint32_t b) { m68k::cmp<32>(cpu_state, a, b); }
[[maybe_unused]] inline uint32_t abcd8(uint32_t a, uint32_t b) { return m68k::abcd(cpu_state, a, b); }

}  // namespace
