// Where calls go on when their callee reads its return address.
#include "tools/recompiler/analyser.h"

// At next, past data that the callee reads after the call (not decoded as
// certain code; the registers go on there as at a return), or nowhere when
// the data is a thread that the callee walks.
void call_data::after_call(analyser& a, uint32_t site, uint32_t callee, uint32_t next, bool sure) {
    const call_return r = returns_.after_call(callee, next);
    const code_image& image = a.image();
    switch (r.kind) {
    case call_return::plain: a.return_to(next, entry_source::constant_target); break;
    case call_return::past_data:
        for (uint32_t resume : r.resumes) {
            if (image.space_of(resume) != image.space_of(next)) continue;
            if (resume != next) returns_past_.emplace(site, resume);
            a.candidate(resume, entry_source::constant_target,
                        sure && (resume == next || r.resumes.size() == 1));
        }
        break;
    case call_return::thread:
        a.read_thread_at(next, {threading::direct, r.thread_cell, r.thread_register});
        break;
    case call_return::unknown: a.candidate(next, entry_source::constant_target, false); break;
    }
}

// A call through (An) or (d16,An) of known value whose callee reads its
// return address: its return was followed as a plain call's.
void call_data::instruction(analyser& a, const m68k_insn& insn) {
    const m68k_operand& op = insn.src;
    if (insn.op != m68k_op::jsr || (op.mode != m68k_ea::ind && op.mode != m68k_ea::disp) ||
        known_.count(insn.address))
        return;
    const reg_value v = a.before(insn)[size_t(8 + op.reg)];
    if (v.kind != reg_value::constant) return;
    const uint32_t callee = v.value + uint32_t(op.mode == m68k_ea::disp ? op.disp : 0);
    if (returns_.after_call(callee, next_address(insn)).kind != call_return::plain)
        found_.emplace(insn.address, register_call{callee, !v.across_call});
}
