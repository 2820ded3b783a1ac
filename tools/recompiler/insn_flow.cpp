/*
 * Turns the flow class in an operation's table row into answers about where control goes next. The
 * functions keep no state and read the same row, so a new flow class has to be considered in each
 * of them.
 */
#include "tools/recompiler/insn_flow.h"

insn_flow flow_of(const m68k_insn& insn) {
    using f = m68k_flow;
    const f flow = m68k_row(insn.op).flow;
    // Fields not set below stay false or zero, so target means something only when has_target is
    // true.
    insn_flow out{};
    out.falls_through = m68k_runs_on(flow);
    out.translatable = flow != f::trapv;
    out.next_is_entry = flow == f::resumable || flow == f::call || flow == f::call_ea ||
                        flow == f::trap || flow == f::trapv || flow == f::sr_write;
    out.target_is_branch = flow == f::branch || flow == f::jump;
    out.target_is_call = flow == f::call || flow == f::call_ea;
    if (flow == f::branch || flow == f::jump || flow == f::call) {
        out.has_target = true;
        out.target = insn.target;
    }
    const m68k_ea mode = insn.src.mode;
    // Only these modes fix the address in the instruction itself; the others depend on registers
    // and leave has_target false.
    if ((flow == f::jump_ea || flow == f::call_ea) &&
        (mode == m68k_ea::abs_w || mode == m68k_ea::abs_l || mode == m68k_ea::pc_disp)) {
        out.has_target = true;
        out.target = insn.src.value;
    }
    return out;
}

bool is_resume_point_of(m68k_op op) {
    const m68k_flow flow = m68k_row(op).flow;
    return flow == m68k_flow::trap || flow == m68k_flow::trapv || flow == m68k_flow::resumable;
}

bool is_exception_word(m68k_op op) { return m68k_row(op).flow == m68k_flow::exception; }

uint32_t vector_of(const m68k_insn& insn) {
    const m68k_op_row& row = m68k_row(insn.op);
    // The low four bits of the opcode are the trap number: 0x4E43 gives row.vector + 3.
    if (row.flow == m68k_flow::trap) return row.vector + (insn.opcode & 15u);
    return row.flow == m68k_flow::exception ? row.vector : 0;
}
