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

// ---- memory: the bus's inline accesses through the page tables.

[[maybe_unused]] inline uint32_t read8(uint32_t address) { return bus_read8(address); }
[[maybe_unused]] inline uint32_t read16(uint32_t address) { return bus_read16(address); }
[[maybe_unused]] inline uint32_t read32(uint32_t address) { return bus_read32(address); }
[[maybe_unused]] inline void write8(uint32_t address, uint32_t value) {
    bus_write8(address, value);
}
[[maybe_unused]] inline void write16(uint32_t address, uint32_t value) {
    bus_write16(address, value);
}
[[maybe_unused]] inline void write32(uint32_t address, uint32_t value) {
    bus_write32(address, value);
}
// A long written to a -(An) destination: low word first.
[[maybe_unused]] inline void write32_descending(uint32_t address, uint32_t value) {
    bus_write32_descending(address, value);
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
    return {cpu_state.flag_x, cpu_state.flag_n, cpu_state.flag_z, cpu_state.flag_v,
            cpu_state.flag_c};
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

[[maybe_unused]] inline uint32_t add8(flag_state& f, uint32_t a, uint32_t b) {
    return m68k::add<8>(f, a, b);
}
[[maybe_unused]] inline uint32_t add16(flag_state& f, uint32_t a, uint32_t b) {
    return m68k::add<16>(f, a, b);
}
[[maybe_unused]] inline uint32_t add32(flag_state& f, uint32_t a, uint32_t b) {
    return m68k::add<32>(f, a, b);
}
[[maybe_unused]] inline uint32_t sub8(flag_state& f, uint32_t a, uint32_t b) {
    return m68k::sub<8>(f, a, b);
}
[[maybe_unused]] inline uint32_t sub16(flag_state& f, uint32_t a, uint32_t b) {
    return m68k::sub<16>(f, a, b);
}
[[maybe_unused]] inline uint32_t sub32(flag_state& f, uint32_t a, uint32_t b) {
    return m68k::sub<32>(f, a, b);
}
[[maybe_unused]] inline void cmp8(flag_state& f, uint32_t a, uint32_t b) { m68k::cmp<8>(f, a, b); }
[[maybe_unused]] inline void cmp16(flag_state& f, uint32_t a, uint32_t b) {
    m68k::cmp<16>(f, a, b);
}
[[maybe_unused]] inline void cmp32(flag_state& f, uint32_t a, uint32_t b) {
    m68k::cmp<32>(f, a, b);
}
[[maybe_unused]] inline uint32_t abcd8(flag_state& f, uint32_t a, uint32_t b) {
    return m68k::abcd(f, a, b);
}

}  // namespace
