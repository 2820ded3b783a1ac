// Interpreted 68000 instructions per second on a CPU-bound mix: register
// arithmetic and logic, reads and writes through page-table callbacks,
// conditional branches, a loop and a subroutine call; and the time to build
// the handler and cycle tables, which interp_init does once.
//
// Instructions are counted by stepping the same deterministic program one
// instruction at a time first (cycles per instruction), then measuring large
// budgets.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "lib/m68k_interp/interp_internal.h"
#include "lib/m68k_interp/m68k_interp.h"

namespace {

// 64 KB pages, as the machine's bus has them; a null page reads all ones.
uint8_t* read_pages[256];
uint8_t* write_pages[256];
uint8_t rom[0x10000];
uint8_t ram[0x10000];

// The loop of the mix, at 0x000000 (assembled words):
//   start: lea $100000,a0 / lea $100800,a1 / move.w #255,d7
//   loop:  move.w (a0)+,d1 / add.w d1,d0 / eor.w d0,d2 / lsl.w #2,d2
//          move.w d2,(a1)+ / addq.l #1,d3 / move.l d3,d4 / andi.w #15,d4
//          bne.s 1f / bsr.s sub
//   1:     tst.w d0 / bpl.s 2f / neg.w d0
//   2:     cmpi.w #128,d7 / bhi.s 3f / sub.l d1,d5 / add.b d5,d6
//   3:     dbra d7,loop / bra.s start
//   sub:   move.l d0,-(sp) / move.l 8(a0),d6 / add.l d6,d5 / move.l (sp)+,d0
//          rts
const uint16_t program[] = {
    0x41f9, 0x0010, 0x0000, 0x43f9, 0x0010, 0x0800, 0x3e3c, 0x00ff, 0x3218, 0xd041, 0xb142, 0xe54a,
    0x32c2, 0x5283, 0x2803, 0x0244, 0x000f, 0x6602, 0x6116, 0x4a40, 0x6a02, 0x4440, 0x0c47, 0x0080,
    0x6204, 0x9a81, 0xdc05, 0x51cf, 0xffd8, 0x60c4, 0x2f00, 0x2c28, 0x0008, 0xda86, 0x201f, 0x4e75,
};

void set_up() {
    std::memset(rom, 0, sizeof rom);
    std::memset(ram, 0, sizeof ram);
    for (size_t i = 0; i < sizeof program / sizeof program[0]; ++i) {
        rom[2 * i] = static_cast<uint8_t>(program[i] >> 8);
        rom[2 * i + 1] = static_cast<uint8_t>(program[i]);
    }
    for (int i = 0; i < 0x10000; ++i) ram[i] = static_cast<uint8_t>(i * 37);
    read_pages[0x00] = rom;
    read_pages[0x10] = ram;
    write_pages[0x10] = ram;
    interp_init();
    interp_select_cpu(interp_cpu_68000);
    interp_set_reg(interp_reg_sr, 0x2700);
    interp_set_reg(interp_reg_a7, 0x10F300);
    interp_set_reg(interp_reg_pc, 0);
}

// Steps 16 passes of the program's outer loop (about 75000 instructions).
__attribute__((noinline)) double cycles_per_instruction() {
    set_up();
    int64_t cycles = 0, steps = 0;
    for (int pass = 0; pass < 16;) {
        cycles += interp_execute(1);
        ++steps;
        if (interp_get_reg(nullptr, interp_reg_pc) == 0) ++pass;
    }
    return static_cast<double>(cycles) / static_cast<double>(steps);
}

__attribute__((noinline)) int32_t run_budget() { return interp_execute(100000); }

void interp_mix(benchmark::State& state) {
    static const double cpi = cycles_per_instruction();
    set_up();
    int64_t cycles = 0;
    for (auto _ : state) cycles += run_budget();
    double instructions = static_cast<double>(cycles) / cpi;
    state.counters["instructions"] = instructions;
    state.counters["instructions/s"] =
        benchmark::Counter(instructions, benchmark::Counter::kIsRate);
    state.counters["cycles/instruction"] = cpi;
}

BENCHMARK(interp_mix);

void interp_table_build(benchmark::State& state) {
    for (auto _ : state) interp_build_tables();
}

BENCHMARK(interp_table_build)->Unit(benchmark::kMillisecond);

}  // namespace

// ---- the callbacks, over the page tables

uint32_t interp_read_8(uint32_t a) {
    const uint8_t* p = read_pages[a >> 16];
    return p ? p[a & 0xFFFF] : 0xFF;
}

uint32_t interp_read_16(uint32_t a) {
    const uint8_t* p = read_pages[a >> 16];
    if (!p) return 0xFFFF;
    a &= 0xFFFE;
    return static_cast<uint32_t>(p[a] << 8 | p[a + 1]);
}

uint32_t interp_read_32(uint32_t a) {
    return interp_read_16(a) << 16 | interp_read_16((a + 2) & 0xFFFFFF);
}

void interp_write_8(uint32_t a, uint32_t v) {
    uint8_t* p = write_pages[a >> 16];
    if (p) p[a & 0xFFFF] = static_cast<uint8_t>(v);
}

void interp_write_16(uint32_t a, uint32_t v) {
    uint8_t* p = write_pages[a >> 16];
    if (!p) return;
    a &= 0xFFFE;
    p[a] = static_cast<uint8_t>(v >> 8);
    p[a + 1] = static_cast<uint8_t>(v);
}

void interp_write_32(uint32_t a, uint32_t v) {
    interp_write_16(a, v >> 16);
    interp_write_16((a + 2) & 0xFFFFFF, v);
}

uint32_t interp_read_imm_16(uint32_t a) { return interp_read_16(a); }
uint32_t interp_read_imm_32(uint32_t a) { return interp_read_32(a); }
uint32_t interp_read_pcrel_8(uint32_t a) { return interp_read_8(a); }
uint32_t interp_read_pcrel_16(uint32_t a) { return interp_read_16(a); }
uint32_t interp_read_pcrel_32(uint32_t a) { return interp_read_32(a); }
uint32_t interp_read_dasm_16(uint32_t a) { return interp_read_16(a); }
uint32_t interp_read_dasm_32(uint32_t a) { return interp_read_32(a); }
