/*
 * Finds the flags that must be right after each instruction of a routine by solving a backward
 * data-flow problem. Planned addresses become indices, each with its successors and its flag
 * effect. Passes over them then repeat until no live set changes. A successor outside the plan
 * counts as leaving the routine.
 */
#include "tools/recompiler/flag_liveness.h"

#include <set>
#include <vector>

flag_effect flag_effect_of(const m68k_insn& in) {
    const m68k_flow flow = m68k_row(in.op).flow;
    // With every flag read, all are live before this instruction whatever follows it.
    if (m68k_leaves(flow) || flow == m68k_flow::resumable) return {flags_all, 0};
    const m68k_flag_use use = m68k_flags_of(in);
    return {use.read, use.written};
}

std::map<uint32_t, uint8_t> flags_live_after(const routine_plan& plan,
                                             const program_analysis& analysis) {
    const std::set<uint32_t> code(plan.code.begin(), plan.code.end());
    const size_t n = plan.code.size();
    std::map<uint32_t, size_t> index;
    for (size_t i = 0; i < n; ++i) index[plan.code[i]] = i;

    // Each instruction's successors inside the routine, and whether it can
    // leave after its own effect.
    std::vector<std::vector<size_t>> successors(n);
    std::vector<uint8_t> leaves(n, 0);
    std::vector<flag_effect> effect(n);
    for (size_t i = 0; i < n; ++i) {
        const m68k_insn& in = analysis.insns.at(plan.code[i]);
        effect[i] = flag_effect_of(in);
        auto to = [&](uint32_t address) {
            if (code.count(address)) successors[i].push_back(index[address]);
            else leaves[i] = 1;
        };
        const m68k_flow flow = m68k_row(in.op).flow;
        if (flow == m68k_flow::branch || flow == m68k_flow::jump) {
            to(in.target);
            // A branch to itself or backwards counts as leaving even when its target is inside the
            // routine.
            if (in.target <= in.address) leaves[i] = 1;  // the deadline test
        }
        // As the emitter writes it: the same row ends the instruction's code.
        if (m68k_runs_on(flow)) to(next_address(in));
    }

    std::vector<uint8_t> live_after(n, 0);
    bool changed = true;
    while (changed) {
        changed = false;
        // Going down lets flags cross straight-line code in one pass if the plan is in address
        // order; backward branches need more passes. Sets start empty and only grow, so the loop
        // ends.
        for (size_t k = n; k-- > 0;) {
            uint8_t out = leaves[k] ? uint8_t(flags_all) : uint8_t(0);
            // A successor that reads 0x04 and writes 0x0F, with 0x11 live after it, adds 0x04 |
            // 0x10 = 0x14.
            for (size_t s : successors[k])
                out |= effect[s].reads | (live_after[s] & ~effect[s].writes);
            if (out != live_after[k]) {
                live_after[k] = out;
                changed = true;
            }
        }
    }
    std::map<uint32_t, uint8_t> result;
    for (size_t i = 0; i < n; ++i) result[plan.code[i]] = live_after[i];
    return result;
}
