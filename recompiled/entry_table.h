// The compiled-in table of recompiled routines: every 68000 entry address
// with the routine that holds it, sorted by address.
#pragma once

#include <cstdint>

// A routine takes nothing and returns nothing; it works on cpu_state.
using recompiled_routine = void();

struct entry_table_row {
    uint32_t address;
    recompiled_routine* routine;
};

extern const entry_table_row entry_table[];
extern const uint64_t entry_table_count;
