// The 68000 state operations, the dispatch tables and the executor that runs
// recompiled routines and falls back to the interpreter; verify replay and the
// exit report.
#pragma once

#include <cstdint>

#include "core/machine.h"
#include "recompiled/entry_table.h"

// ---- CPU state
void cpu_reset();
void cpu_set_sr(uint16_t sr);
void cpu_exception(uint32_t vector, uint32_t return_pc);

// ---- dispatch and execution
void dispatch_init(const entry_table_row* rows, uint64_t row_count, int interp_only);
void execute_until(int64_t target);
void lower_run_target(int64_t cycle);
void interp_sync_irq();
[[noreturn]] void fatal_bad_entry(uint32_t pc);

// ---- verify replay
void set_verify(int32_t setting);

// ---- exit report
void print_stats();
int dump_misses(const char* path);
