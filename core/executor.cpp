// The 68000 state operations, the dispatch tables and the executor.
#include "core/executor.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/bus.h"
#include "core/interp_bus.h"
#include "lib/m68k_interp/m68k_interp.h"
#include "lib/m68k_interp/m68k_ops.h"

uint32_t uncovered_entries[uncovered_capacity];
uint64_t uncovered_count;
profile_slot miss_profile[miss_profile_size];
uint64_t stat_native_blocks;
uint64_t stat_native_instructions;
uint64_t stat_interpreted_instructions;

namespace {

constexpr uint32_t program_slots = 0x80000;
constexpr uint32_t bank_slots = 0x80000;
constexpr uint32_t system_slots = 0x10000;
constexpr uint32_t all_slots = program_slots + bank_slots + system_slots;
constexpr int32_t largest_interp_budget = 100000;

// The three dispatch tables lie back to back in one allocation: the program
// table (0x000000-0x0FFFFF), the bank table (0x200000-0x2FFFFF) and the
// system table (0xC00000-0xCFFFFF folded onto 128 KB). An address has one
// slot number, for its routine and for its bit in uncovered_seen.
recompiled_routine** dispatch_slots;
uint8_t* uncovered_seen;
int interp_only;
int32_t interp_budget = largest_interp_budget;

// Budget of the interpreter-only runs: NG_INTERP_BUDGET (1 to 100000) lowers
// it, so that tests can show that its size changes nothing.
int32_t budget_from_environment() {
    const char* text = getenv("NG_INTERP_BUDGET");
    if (!text) return largest_interp_budget;
    char* end;
    long budget = strtol(text, &end, 10);
    return *end == 0 && budget >= 1 && budget <= largest_interp_budget
               ? static_cast<int32_t>(budget)
               : largest_interp_budget;
}

// Slot of a PC that can be an entry: program slots first, then the bank
// window's, then those of the system ROM's first 128 KB; -1 for an odd PC, a
// PC with bits above bit 23 set or one outside the three ranges (the system
// ROM's mirrors included), which the interpreter runs.
inline int32_t entry_slot(uint32_t pc) {
    if (pc & 1) return -1;
    if (pc < 0x100000) return static_cast<int32_t>(pc >> 1);
    if (pc - 0x200000 < 0x100000)
        return static_cast<int32_t>(program_slots + ((pc - 0x200000) >> 1));
    if (pc - 0xC00000 < 0x20000)
        return static_cast<int32_t>(program_slots + bank_slots + ((pc - 0xC00000) >> 1));
    return -1;
}

// Fresh zeroed table; a repeated set-up reuses the first allocation.
template <typename T>
T* zeroed_table(T* existing, size_t count) {
    if (existing) {
        memset(existing, 0, count * sizeof(T));
        return existing;
    }
    void* table = calloc(count, sizeof(T));
    if (!table) fatal_out_of_memory();
    return static_cast<T*>(table);
}

// Exception entry's memory: the bus.
struct entry_bus {
    static void write16(uint32_t address, uint32_t value) {
        bus_write16(address, static_cast<uint16_t>(value));
    }
    static void write32(uint32_t address, uint32_t value) { bus_write32(address, value); }
    static uint32_t read32(uint32_t address) { return bus_read32(address); }
};

// Out of line: inlined into execute_until, it slows the loop down.
[[gnu::noinline]] void take_pending_interrupt() {
    struct cpu_state& c = cpu_state;
    m68k::take_interrupt<entry_bus>(c, c.a_reg[7], static_cast<uint32_t>(pending_irq_level()));
}

// True when an interrupt request above the mask waits (tested first for
// the common case of no request at all).
inline bool interrupt_wanted(const struct cpu_state& c) {
    return pending_irq != 0 && c.int_mask < pending_irq_level();
}

// The last lookup and what it was made for: a loop that ended a slice at its
// deadline resumes there in the next slice without a fresh lookup. A lookup
// depends only on the PC and the bank offset (the tables never change after
// dispatch_init, which forgets it).
struct last_lookup {
    uint32_t pc;
    uint32_t bank_offset;
    recompiled_routine* routine;
} last;

recompiled_routine* lookup(uint32_t pc) {
    if (pc != last.pc || bank_offset != last.bank_offset || !last.routine)
        last = {pc, bank_offset, routine_lookup(pc)};
    return last.routine;
}

// Runs `routine`, then the routines its exits lead to, for as long as each
// exit lands on an entry and nothing else needs the executor: no unmasked
// interrupt request, no STOP, cycles left before the run target.
void run_native(recompiled_routine* routine) {
    struct cpu_state& c = cpu_state;
    uint64_t before = c.native_instructions;
    uint64_t blocks = 0;
    if (verify_enabled) {
        verify_run_block(routine);
        blocks = 1;
    } else {
        do {
            routine();
            ++blocks;
            if (c.cycles >= c.run_target || interrupt_wanted(c) || c.stopped) break;
            routine = routine_lookup(c.pc);
        } while (routine);
    }
    stat_native_blocks += blocks;
    stat_native_instructions += c.native_instructions - before;
}

void run_miss() {
    struct cpu_state& c = cpu_state;
    cpu_state_to_interp();
    record_uncovered_entry(c.pc);
    uint32_t miss = c.pc;
    uint32_t prev = miss;
    uint64_t counted_before = stat_interpreted_instructions;
    while (c.cycles < c.run_target) {
        if (interp_is_stopped()) break;
        interp_run(1);
        stat_interpreted_instructions += 1;
        uint32_t next = interp_get_reg(nullptr, interp_reg_pc);
        if (routine_lookup(next)) break;
        if (next < prev || next > prev + 10) record_uncovered_entry(next);
        if (c.cycles >= c.run_target) break;
        prev = next;
    }
    profile_add(miss, stat_interpreted_instructions - counted_before);
    cpu_state_from_interp();
}

void run_interp_only() {
    struct cpu_state& c = cpu_state;
    cpu_state_to_interp();
    while (c.cycles < c.run_target && !interp_is_stopped()) {
        int64_t left = c.run_target - c.cycles;
        interp_run(left < interp_budget ? static_cast<int32_t>(left) : interp_budget);
    }
    cpu_state_from_interp();
}

}  // namespace

// ---- CPU state

void cpu_reset() {
    struct cpu_state& c = cpu_state;
    memset(c.d_reg, 0, sizeof c.d_reg);
    memset(c.a_reg, 0, sizeof c.a_reg);
    c.other_sp = 0;
    c.pc = 0;
    m68k::set_sr_bits(c, 0x2700);
    c.stopped = 0;
    c.a_reg[7] = bus_read32(0);
    c.pc = bus_read32(4);
}

void cpu_set_sr(uint16_t sr) { m68k::set_sr(cpu_state, cpu_state.a_reg[7], sr); }

void cpu_exception(uint32_t vector, uint32_t return_pc) {
    m68k::take_exception<entry_bus>(cpu_state, cpu_state.a_reg[7], vector, return_pc);
}

// ---- dispatch

void dispatch_init(const entry_table_row* rows, uint64_t row_count, int interp_only_setting) {
    dispatch_slots = zeroed_table(dispatch_slots, all_slots);
    uncovered_seen = zeroed_table(uncovered_seen, all_slots / 8);
    interp_only = interp_only_setting;
    interp_budget = budget_from_environment();
    last = {};
    for (uint64_t i = 0; i < row_count; ++i) {
        int32_t slot = entry_slot(rows[i].address);
        if (slot >= 0) dispatch_slots[slot] = rows[i].routine;
    }
    interp_init();
    interp_select_cpu(interp_cpu_68000);
}

int dispatch_interp_only() { return interp_only; }

recompiled_routine* routine_lookup(uint32_t pc) {
    if ((pc & 0xFE0000) == 0x200000 && bank_offset != 0) return nullptr;
    int32_t slot = entry_slot(pc);
    return slot < 0 ? nullptr : dispatch_slots[slot];
}

void record_uncovered_entry(uint32_t address) {
    uint32_t even = address & 0xFFFFFE;
    if (even - 0xC00000 < 0x100000)
        even = 0xC00000 | (even & 0x1FFFE);  // the system ROM's mirrors share its bits
    int32_t bit = entry_slot(even);
    if (bit < 0) return;
    uint8_t mask = static_cast<uint8_t>(1u << (bit & 7));
    uint8_t& byte = uncovered_seen[bit >> 3];
    if (byte & mask) return;
    byte |= mask;
    if (uncovered_count < uncovered_capacity)
        uncovered_entries[uncovered_count++] = address & 0xFFFFFE;
}

void profile_add(uint32_t address, uint64_t instructions) {
    uint32_t slot = (address * 0x9E3779B1u) & 0xFFF;
    for (int tries = 0; tries < miss_profile_size; ++tries) {
        profile_slot& p = miss_profile[slot];
        if (p.instructions == 0) {
            p.address = address;
            p.instructions = instructions;
            return;
        }
        if (p.address == address) {
            p.instructions += instructions;
            return;
        }
        slot = (slot + 1) & 0xFFF;
    }
}

void execute_until(int64_t target) {
    struct cpu_state& c = cpu_state;
    c.run_target = target;
    if (c.cycles >= target) return;
    do {
        if (interrupt_wanted(c)) {
            take_pending_interrupt();
        } else if (c.stopped) {
            c.cycles = c.run_target;
            return;
        }
        if (interp_only) {
            run_interp_only();
        } else if (recompiled_routine* routine = lookup(c.pc)) {
            run_native(routine);
        } else {
            run_miss();
        }
    } while (c.cycles < c.run_target);
}

void lower_run_target(int64_t cycle) {
    if (cycle >= cpu_state.run_target) return;
    cpu_state.run_target = cycle;
    if (interp_active) interp_end_slice();
}

void interp_sync_irq() {
    if (interp_active) interp_set_irq(static_cast<uint32_t>(pending_irq_level()));
}

[[noreturn]] void fatal_bad_entry(uint32_t pc) {
    fprintf(stderr, "fatal: recompiled routine entered at $%06X, which it does not contain\n", pc);
    abort();
}
