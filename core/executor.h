// The 68000 state operations, the dispatch tables and the executor that runs
// recompiled routines and falls back to the interpreter; verify replay and the
// exit report.
#pragma once

#include <cstdint>

#include "core/machine.h"
#include "recompiled/entry_table.h"

// ---- CPU state
void cpu_reset();
// A write of the whole SR: A7 and other_sp change places when S changes.
void cpu_set_sr(uint16_t sr);
// Exception entry for a vector number, pushing return_pc.
void cpu_exception(uint32_t vector, uint32_t return_pc);

// ---- dispatch and execution
void dispatch_init(const entry_table_row* rows, uint64_t row_count, int interp_only);
// 1 when the last dispatch_init ran everything in the interpreter.
int dispatch_interp_only();
void execute_until(int64_t target);
void lower_run_target(int64_t cycle);
// Presents pending_irq's level to the interpreter while it holds the 68000;
// the request operations of core/irq.h call it after every change.
void interp_sync_irq();
[[noreturn]] void fatal_bad_entry(uint32_t pc);

// ---- verify replay
void set_verify(int32_t setting);

// ---- exit report
void print_stats();
// Merges this run's uncovered entries into the miss file at path. 0, or -1
// after printing why the file was left as it was.
int dump_misses(const char* path);

// ---- internals shared by the executor's files, the exit report and tests

// Routine whose entry is exactly the PC, or null: the bank guard, then the
// dispatch table slot; odd PCs, PCs with bits above bit 23 and the system
// ROM's mirrors have none.
recompiled_routine* routine_lookup(uint32_t pc);
void record_uncovered_entry(uint32_t address);

constexpr uint64_t uncovered_capacity = 65536;
extern uint32_t uncovered_entries[uncovered_capacity];
extern uint64_t uncovered_count;

struct profile_slot {
    uint32_t address;       // PC at which a miss began
    uint64_t instructions;  // instructions interpreted from it; 0: empty slot
};
constexpr int miss_profile_size = 4096;
extern profile_slot miss_profile[miss_profile_size];
void profile_add(uint32_t address, uint64_t instructions);

extern uint64_t stat_native_blocks;
extern uint64_t stat_native_instructions;
extern uint64_t stat_interpreted_instructions;

// verify replay
extern int32_t verify_enabled;
extern uint64_t stat_verify_blocks;
extern uint64_t stat_verify_mismatches;
// Runs one native block and replays it in the interpreter; the native
// result stands.
void verify_run_block(recompiled_routine* routine);

// Unsigned order of two u32 for qsort: -1, 0 or 1.
int compare_address(const void* a, const void* b);
