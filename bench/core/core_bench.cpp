// Execution core costs: inline page-table access, dispatch of native blocks
// and miss handling per interpreted instruction.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "core/bus.h"
#include "core/executor.h"
#include "lib/m68k_interp/m68k_interp.h"

#if defined(__x86_64__)
#include <x86intrin.h>
#endif

namespace {

// The bus configuration gets raw pointers from data(), so resizing either vector after setup_bus
// has run would leave those pointers dangling; load_loop only changes bytes in place.
std::vector<uint8_t> p_rom(0x200000);
std::vector<uint8_t> system_rom(0x20000);

void setup_bus() {
    // The framework may call a benchmark function several times while it picks an iteration count,
    // and all benchmarks share one bus, so the flag limits bus_init to one call per process.
    static bool done;
    if (done) return;
    bus_config config{p_rom.data(), p_rom.size(), system_rom.data(), 1};
    bus_init(&config);
    done = true;
}

uint64_t host_ticks() {
#if defined(__x86_64__)
    return __rdtsc();
#else
    // Without a time stamp counter both readings are 0, so the tsc counters come out as 0 while
    // the item rates still hold.
    return 0;
#endif
}

void bm_page_read16(benchmark::State& state) {
    setup_bus();
    uint32_t address = 0x100000;
    uint32_t sum = 0;
    for (auto _ : state) {
        for (int i = 0; i < 1024; ++i) {
            sum += bus_read16(address);
            // Walks a 64 KB window: 0x10FFFE + 2 gives 0x110000, and the mask clears bit 16, which
            // lands on 0x100000 again.
            address = (address + 2) & 0x10FFFF;
        }
        // Keeps the sum alive, so the compiler cannot drop the reads as unused.
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(bm_page_read16);

void bm_page_write16(benchmark::State& state) {
    setup_bus();
    uint32_t address = 0x100000;
    for (auto _ : state) {
        for (int i = 0; i < 1024; ++i) {
            bus_write16(address, static_cast<uint16_t>(i));
            address = (address + 2) & 0x10FFFF;
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(bm_page_write16);

// Native blocks that each charge one 4-cycle instruction and exit to the
// next block of a ring of 4096, spread over the program ROM.
constexpr int ring_size = 4096;

uint32_t ring_address(uint32_t i) { return (i % ring_size) * 0x100 + 0x400; }

void ring_block() {
    cpu_state.cycles += 4;
    cpu_state.native_instructions += 1;
    // Recovers the block's index from its own address and moves to the next: 0x400 gives 0 and
    // leads to 0x500, while index 4095 + 1 wraps to 0 in ring_address and leads back to 0x400.
    cpu_state.pc = ring_address(((cpu_state.pc - 0x400) >> 8) + 1);
}

void bm_dispatch_per_block(benchmark::State& state) {
    setup_bus();
    std::vector<entry_table_row> rows;
    for (uint32_t i = 0; i < ring_size; ++i) rows.push_back({ring_address(i), ring_block});
    dispatch_init(rows.data(), rows.size(), 0);
    set_verify(0);
    memset(&cpu_state, 0, sizeof cpu_state);
    cpu_state.pc = ring_address(0);
    cpu_state.int_mask = 7;
    pending_irq = 0;
    constexpr int64_t blocks_per_call = 10000;
    uint64_t ticks = 0;
    for (auto _ : state) {
        uint64_t start = host_ticks();
        // The target is relative to a cycle count that grows across iterations. At 4 cycles a
        // block, 40000 cycles stand for the 10000 blocks reported below.
        execute_until(cpu_state.cycles + 4 * blocks_per_call);
        ticks += host_ticks() - start;
    }
    uint64_t blocks = state.iterations() * blocks_per_call;
    state.SetItemsProcessed(static_cast<int64_t>(blocks));
    state.counters["tsc_per_block"] = static_cast<double>(ticks) / static_cast<double>(blocks);
}
BENCHMARK(bm_dispatch_per_block);

// A loop of register instructions without any routine: every instruction
// goes through miss handling (one interpreter step each).
void load_loop() {
    const uint16_t loop[] = {0x5280, 0xD281, 0x4E71, 0x60F8};  // ADDQ; ADD.L D1,D1; NOP; BRA.S
    for (int i = 0; i < 4; ++i) {
        // The 68000 is big-endian, so the high byte goes first: 0x5280 is stored as 0x52, 0x80.
        // The final branch goes back 8 bytes from 0x1008, to 0x1000.
        p_rom[0x1000 + 2 * i] = static_cast<uint8_t>(loop[i] >> 8);
        p_rom[0x1001 + 2 * i] = static_cast<uint8_t>(loop[i]);
    }
    setup_bus();
}

void run_interpreted(benchmark::State& state, int interp_only) {
    load_loop();
    // An empty table leaves no native block to find, so the two callers differ only in
    // interp_only.
    dispatch_init(nullptr, 0, interp_only);
    set_verify(0);
    memset(&cpu_state, 0, sizeof cpu_state);
    cpu_state.pc = 0x1000;
    cpu_state.flag_s = 1;
    cpu_state.int_mask = 7;
    cpu_state.a_reg[7] = 0x10F000;
    pending_irq = 0;
    constexpr int64_t slice = 100000;
    uint64_t ticks = 0;
    for (auto _ : state) {
        uint64_t start = host_ticks();
        execute_until(cpu_state.cycles + slice);
        ticks += host_ticks() - start;
    }
    // 8 + 8 + 4 + 10 cycles for four instructions
    double instructions = static_cast<double>(state.iterations()) * slice * 4.0 / 30.0;
    // One trip round the loop takes 30 cycles for 4 instructions, so a slice of 100000 cycles
    // counts as about 13333 instructions.
    state.SetItemsProcessed(static_cast<int64_t>(instructions));
    state.counters["tsc_per_instruction"] = static_cast<double>(ticks) / instructions;
}

void bm_miss_per_instruction(benchmark::State& state) { run_interpreted(state, 0); }
BENCHMARK(bm_miss_per_instruction);

void bm_interp_only_per_instruction(benchmark::State& state) { run_interpreted(state, 1); }
BENCHMARK(bm_interp_only_per_instruction);

}  // namespace

BENCHMARK_MAIN();
