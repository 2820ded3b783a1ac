// A scripted stand-in for the 68000 interpreter: each "instruction" at a PC
// does what the test's script says (next PC, cycles, accesses through the
// memory callbacks, STOP), so the executor can be driven exactly.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

// next_pc value that leaves the PC to the instruction's action.
constexpr uint32_t action_sets_pc = 0xFFFFFFFF;

struct fake_instruction {
    uint32_t next_pc;
    int32_t cycles;
    std::function<void()> action;  // runs before the PC moves on; may be empty
    bool stop = false;             // executes STOP
};

namespace fake_interp {
// Instructions by PC; a PC without one runs a 4-cycle NOP to PC + 2.
extern std::map<uint32_t, fake_instruction> program;
extern uint32_t reg[17];  // D0-D7, A0-A7 (active), PC
extern uint32_t sr;
extern uint32_t inactive_sp;
extern int stopped;
extern uint32_t presented_level;
extern std::vector<uint32_t> presented_history;
extern int end_slice_calls;
extern std::vector<int32_t> budgets;  // budget of every interp_execute
extern int init_calls;
extern uint32_t selected_cpu;
void clear();
}  // namespace fake_interp
