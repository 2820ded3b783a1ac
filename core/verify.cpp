// Verify replay: a native block runs with its bus accesses logged, then the
// interpreter replays it against the log; differences are reported and the
// native result stands.
#include <cstdio>
#include <cstring>

#include "core/bus.h"
#include "core/executor.h"
#include "core/interp_bus.h"
#include "lib/m68k_interp/m68k_interp.h"
#include "lib/m68k_interp/m68k_ops.h"

int32_t verify_enabled;
// Counts each replayed block, matching or not.
uint64_t stat_verify_blocks;
// Goes on counting past reported_mismatches, so it can exceed the number of reports printed.
uint64_t stat_verify_mismatches;

namespace {

constexpr int pc_ring_size = 48;
constexpr uint64_t reported_mismatches = 20;

// Step n writes slot n % pc_ring_size, so after a long block only the latest 48 instruction
// addresses remain.
uint32_t verify_pc_ring[pc_ring_size];

// The registers and flags of a snapshot (a copy of cpu_state) put back into
// cpu_state; the counters, the run target and `stopped` are left alone.
void put_registers(const struct cpu_state& s) {
    struct cpu_state& c = cpu_state;
    const struct cpu_state kept = c;
    // The whole struct is copied and four fields are then put back, so a field added to cpu_state
    // comes from the snapshot unless it gets a line here too.
    c = s;
    c.native_instructions = kept.native_instructions;
    c.run_target = kept.run_target;
    c.cycles = kept.cycles;
    c.stopped = kept.stopped;
}

// T, `stopped` and the cycle count are not compared.
bool registers_differ(const struct cpu_state& a, const struct cpu_state& b) {
    for (int r = 0; r < 8; ++r)
        if (a.d_reg[r] != b.d_reg[r] || a.a_reg[r] != b.a_reg[r]) return true;
    // The 68000 has 24 address bits, so 0xFF001234 and 0x00001234 count as the same PC.
    return a.other_sp != b.other_sp || ((a.pc ^ b.pc) & 0xFFFFFF) != 0 ||
           ((m68k::compose_sr(a) ^ m68k::compose_sr(b)) & ~0x8000u) != 0;
}

void format_entry(char* text, size_t size, const bus_log_entry& e) {
    // The size is held in bytes and printed in bits: a two-byte write of 0x1234 to 0x100000
    // becomes W16 $100000=1234.
    snprintf(text, size, "%s%d $%06X=%X", e.is_write ? "W" : "R", 8 * e.size, e.address, e.value);
}

void print_report(uint32_t entry_pc, uint64_t instructions, uint64_t steps,
                  const struct cpu_state& native, const struct cpu_state& interp) {
    fprintf(stderr, "[verify] MISMATCH in block entered at $%06X (%llu instructions)\n", entry_pc,
            static_cast<unsigned long long>(instructions));
    if (verify_message_set) {
        fprintf(stderr, "  bus: %s\n", verify_message);
        // The longer log sets the number of rows, up to interp_log_size. With five native accesses
        // and three interpreted ones, the last two rows have an empty interpreter column.
        uint64_t lines = native_log_len > interp_log_count ? native_log_len : interp_log_count;
        if (lines > interp_log_size) lines = interp_log_size;
        for (uint64_t j = 0; j < lines; ++j) {
            char native_text[48] = "";
            char interp_text[48] = "";
            if (j < native_log_len) format_entry(native_text, sizeof native_text, native_log[j]);
            if (j < interp_log_count) format_entry(interp_text, sizeof interp_text, interp_log[j]);
            fprintf(stderr, "    native %-24s interp %s\n", native_text, interp_text);
        }
    }
    for (int r = 0; r < 8; ++r) {
        if (native.d_reg[r] != interp.d_reg[r])
            fprintf(stderr, "  D%d native %08X interp %08X\n", r, native.d_reg[r], interp.d_reg[r]);
        if (native.a_reg[r] != interp.a_reg[r])
            fprintf(stderr, "  A%d native %08X interp %08X\n", r, native.a_reg[r], interp.a_reg[r]);
    }
    if (native.pc != interp.pc)
        fprintf(stderr, "  PC native %06X interp %06X\n", native.pc, interp.pc);
    if (native.other_sp != interp.other_sp)
        fprintf(stderr, "  other SP native %08X interp %08X\n", native.other_sp, interp.other_sp);
    uint32_t native_sr = m68k::compose_sr(native);
    uint32_t interp_sr = m68k::compose_sr(interp);
    if (native_sr != interp_sr)
        fprintf(stderr, "  SR native %04X interp %04X (XNZVC)\n", native_sr, interp_sr);
    // After 50 steps first is 2, and entries 2 to 49 come from slots 2 to 47, then 0 and 1, oldest
    // first. The test keeps the unsigned subtraction from wrapping on short blocks.
    uint64_t first = steps < pc_ring_size ? 0 : steps - pc_ring_size;
    for (uint64_t j = first; j < steps; ++j) {
        char text[interp_disasm_size];
        uint32_t pc = verify_pc_ring[j % pc_ring_size];
        interp_disassemble(text, pc, interp_cpu_68000);
        fprintf(stderr, "    %06X  %s\n", pc, text);
    }
}

}  // namespace

void set_verify(int32_t setting) { verify_enabled = setting; }

void verify_run_block(recompiled_routine* routine) {
    struct cpu_state& c = cpu_state;
    // Must be a copy taken before the routine runs, since the routine changes cpu_state in place
    // and the replay has to start from the same registers.
    const struct cpu_state before = c;

    const bus_log_entry* log;
    bus_log_begin();
    routine();
    uint64_t log_len = bus_log_end(&log);
    const struct cpu_state native = c;
    // Sets the length of the replay: a counter that went from 1000 to 1012 gives 12 interpreter
    // steps.
    uint64_t instructions = native.native_instructions - before.native_instructions;

    put_registers(before);
    // put_registers keeps the value the routine left, so after a block that ended stopped the flag
    // would still be set at the start of the replay.
    c.stopped = 0;
    cpu_state_to_interp();
    // With level 0 no interrupt can divert the replay from the block's own instructions.
    interp_set_irq(0);

    native_log = log;
    native_log_len = log_len;
    native_log_pos = 0;
    verify_message_set = 0;
    interp_log_count = 0;
    verify_compare = 1;
    uint64_t steps = 0;
    while (steps < instructions) {
        if (interp_is_stopped()) break;
        verify_pc_ring[steps % pc_ring_size] = interp_get_reg(nullptr, interp_reg_pc);
        interp_execute(1);
        ++steps;
    }
    verify_compare = 0;
    cpu_state_from_interp();
    const struct cpu_state interp = c;

    bool mismatch = false;
    // A bus difference decides the result first, then a log the replay did not use up, and
    // registers are compared only when both agree.
    if (verify_message_set) {
        mismatch = true;
    } else if (native_log_pos != native_log_len) {
        snprintf(verify_message, sizeof verify_message, "interpreter made %zu accesses, native %zu",
                 static_cast<size_t>(native_log_pos), static_cast<size_t>(native_log_len));
        // Makes print_report list both logs for this case as well.
        verify_message_set = 1;
        mismatch = true;
    } else {
        mismatch = registers_differ(native, interp);
    }
    if (mismatch) {
        stat_verify_mismatches += 1;
        if (stat_verify_mismatches <= reported_mismatches)
            print_report(before.pc, instructions, steps, native, interp);
    }

    // put_registers skips `stopped` and the cycle count, so both are copied separately to leave
    // the state as the routine did.
    put_registers(native);
    c.stopped = native.stopped;
    c.cycles = native.cycles;
    stat_verify_blocks += 1;
}
