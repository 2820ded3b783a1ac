// Included first by every generated translation unit: the unit's own static
// helpers for memory access through the page tables, the stack, SR
// composition and the flag arithmetic that routines call by name. While a
// routine runs, its registers and condition codes are locals (D, A, F);
// the helpers work on those. The
// instruction semantics come from the interpreter's m68k_ops.h, so native
// code and the interpreter compute the same results and flags.
#pragma once

// Routines move many registers between cpu_state and locals at entries and
// exits; packing those copies into vector registers costs more shuffles
// than it saves.
#pragma GCC optimize("no-tree-slp-vectorize")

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

// A long is two word accesses; when both words lie in one mapped page, the
// page entry read for the high word serves the low word too (no call comes
// between them).
[[maybe_unused]] inline uint32_t read32(uint32_t address) {
    const uint32_t a = address & 0xFFFFFE;
    const uint8_t* page = read_pages[a >> 16];
    if (page && (a & 0xFFFF) != 0xFFFE) {
        const uint8_t* p = page + (a & 0xFFFF);
        return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    }
    const uint32_t high = read16(address);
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

// The page of a long that stays within one mapped page, or null.
[[maybe_unused]] inline uint8_t* long_write_page(uint32_t a) {
    uint8_t* page = write_pages[a >> 16];
    return page && (a & 0xFFFF) != 0xFFFE ? page + (a & 0xFFFF) : nullptr;
}

[[maybe_unused]] inline void store_long(uint8_t* p, uint32_t value) {
    p[0] = uint8_t(value >> 24);
    p[1] = uint8_t(value >> 16);
    p[2] = uint8_t(value >> 8);
    p[3] = uint8_t(value);
}

[[maybe_unused]] inline void write32(uint32_t address, uint32_t value) {
    if (uint8_t* p = long_write_page(address & 0xFFFFFE)) {
        store_long(p, value);
        return;
    }
    write16(address, value >> 16);
    write16(address + 2, value);
}

// A long written to a -(An) destination: low word first.
[[maybe_unused]] inline void write32_descending(uint32_t address, uint32_t value) {
    if (uint8_t* p = long_write_page(address & 0xFFFFFE)) {
        store_long(p, value);
        return;
    }
    write16(address + 2, value);
    write16(address, value >> 16);
}

// ---- the stack: the routine's copy of A7 by reference.

[[maybe_unused]] inline uint32_t pop16(uint32_t& sp) {
    const uint32_t v = read16(sp);
    sp += 2;
    return v;
}

[[maybe_unused]] inline uint32_t pop32(uint32_t& sp) {
    const uint32_t v = read32(sp);
    sp += 4;
    return v;
}

[[maybe_unused]] inline void push32(uint32_t& sp, uint32_t value) {
    sp -= 4;
    write32(sp, value);
}

// ---- condition codes, held in a local of the routine while it runs.

struct flag_state {
    uint8_t flag_x, flag_n, flag_z, flag_v, flag_c;
};

[[maybe_unused]] inline flag_state load_flags() {
    return {cpu_state.flag_x, cpu_state.flag_n, cpu_state.flag_z, cpu_state.flag_v, cpu_state.flag_c};
}

[[maybe_unused]] inline void store_flags(const flag_state& f) {
    cpu_state.flag_x = f.flag_x;
    cpu_state.flag_n = f.flag_n;
    cpu_state.flag_z = f.flag_z;
    cpu_state.flag_v = f.flag_v;
    cpu_state.flag_c = f.flag_c;
}

// SR from the routine's condition codes and the system byte in cpu_state.
[[maybe_unused]] inline uint32_t get_sr(const flag_state& f) {
    return m68k::compose_sr(cpu_state, f);
}

// ---- flag arithmetic: (a = source, b = destination)

[[maybe_unused]] inline uint32_t add8(flag_state& f, uint32_t a, uint32_t b) { return m68k::add<8>(f, a, b); }
[[maybe_unused]] inline uint32_t add16(flag_state& f, uint32_t a, uint32_t b) { return m68k::add<16>(f, a, b); }
[[maybe_unused]] inline uint32_t add32(flag_state& f, uint32_t a, uint32_t b) { return m68k::add<32>(f, a, b); }
[[maybe_unused]] inline uint32_t sub8(flag_state& f, uint32_t a, uint32_t b) { return m68k::sub<8>(f, a, b); }
[[maybe_unused]] inline uint32_t sub16(flag_state& f, uint32_t a, uint32_t b) { return m68k::sub<16>(f, a, b); }
[[maybe_unused]] inline uint32_t sub32(flag_state& f, uint32_t a, uint32_t b) { return m68k::sub<32>(f, a, b); }
[[maybe_unused]] inline void cmp8(flag_state& f, uint32_t a, uint32_t b) { m68k::cmp<8>(f, a, b); }
[[maybe_unused]] inline void cmp16(flag_state& f, uint32_t a, uint32_t b) { m68k::cmp<16>(f, a, b); }
[[maybe_unused]] inline void cmp32(flag_state& f, uint32_t a, uint32_t b) { m68k::cmp<32>(f, a, b); }
[[maybe_unused]] inline uint32_t abcd8(flag_state& f, uint32_t a, uint32_t b) { return m68k::abcd(f, a, b); }

}  // namespace
