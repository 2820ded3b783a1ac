/*
 * Implements the interpreter's interface over plain globals that a test sets beforehand and reads
 * afterwards. interp_execute looks up each PC in program, charges the cycles, runs the action and
 * moves on until the budget is used, a STOP is reached or an action calls interp_end_slice.
 * Interrupts are not taken here: interp_set_irq just records the level. The globals outlive a
 * test, so clear has to run before the next one.
 */
#include "tests/core/fake_interp.h"

#include <cstdio>

#include "lib/m68k_interp/m68k_interp.h"

namespace fake_interp {
std::map<uint32_t, fake_instruction> program;
uint32_t reg[17];
uint32_t sr;
uint32_t inactive_sp;
int stopped;
uint32_t presented_level;
std::vector<uint32_t> presented_history;
int end_slice_calls;
std::vector<int32_t> budgets;
int init_calls;
uint32_t selected_cpu;
bool slice_ended;
int32_t used;  // by the running interp_execute

// init_calls and selected_cpu are kept, so calls made before the clear still show.
void clear() {
    program.clear();
    for (uint32_t& r : reg) r = 0;
    sr = 0x2700;
    inactive_sp = 0;
    stopped = 0;
    presented_level = 0;
    presented_history.clear();
    end_slice_calls = 0;
    budgets.clear();
}
}  // namespace fake_interp

using namespace fake_interp;

void interp_init() { ++init_calls; }

void interp_select_cpu(uint32_t cpu_type) { selected_cpu = cpu_type; }

void interp_set_reg(int r, uint32_t value) {
    bool supervisor = sr & 0x2000;
    if (r >= 0 && r <= 16) reg[r] = value;
    else if (r == interp_reg_sr) sr = value & 0xA71F;
    else if (r == interp_reg_usp) (supervisor ? inactive_sp : reg[15]) = value;
    else if (r == interp_reg_isp) (supervisor ? reg[15] : inactive_sp) = value;
}

uint32_t interp_get_reg(void*, int r) {
    bool supervisor = sr & 0x2000;
    if (r >= 0 && r <= 16) return reg[r];
    if (r == interp_reg_sr) return sr;
    if (r == interp_reg_usp) return supervisor ? inactive_sp : reg[15];
    if (r == interp_reg_isp) return supervisor ? reg[15] : inactive_sp;
    return 0;
}

int32_t interp_execute(int32_t budget) {
    budgets.push_back(budget);
    slice_ended = false;
    used = 0;
    do {
        auto it = program.find(reg[16]);
        if (it == program.end()) {
            reg[16] += 2;
            used += 4;
            // In a do-while loop this goes to the condition, so a run of NOPs also ends at the
            // budget.
            continue;
        }
        fake_instruction& insn = it->second;
        used += insn.cycles;  // charged before the instruction's accesses
        if (insn.action) insn.action();
        if (insn.next_pc != action_sets_pc) reg[16] = insn.next_pc;
        if (insn.stop) {
            stopped = 1;
            break;
        }
    } while (used < budget && !slice_ended);
    return used;
}

int32_t interp_cycles_used() { return used; }

void interp_end_slice() {
    ++end_slice_calls;
    slice_ended = true;
}

uint32_t interp_set_irq(uint32_t level) {
    uint32_t previous = presented_level;
    presented_level = level;
    presented_history.push_back(level);
    return previous;
}

int interp_is_stopped() { return stopped ? 1 : 0; }

void interp_clear_stopped() { stopped = 0; }

void interp_set_stopped() { stopped = 1; }

uint32_t interp_disassemble(char* buffer, uint32_t address, uint32_t) {
    snprintf(buffer, interp_disasm_size, "op%04X", interp_read_dasm_16(address));
    return 2;
}
