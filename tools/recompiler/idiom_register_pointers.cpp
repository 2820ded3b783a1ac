// Code addresses in registers of known value.
#include "tools/recompiler/analyser.h"

void register_pointers::instruction(analyser& a, const m68k_insn& insn) {
    switch (insn.op) {
    case m68k_op::pea: {
        uint32_t target;
        if (insn.src.mode == m68k_ea::abs_w ||
            !register_tracker::address_of(insn.src, a.before(insn), target))
            break;
        // A return address: RTS, JMP or BRA follows.
        const m68k_op next = a.program().decode(next_address(insn)).op;
        const bool returns = next == m68k_op::rts || next == m68k_op::jmp || next == m68k_op::bra;
        a.candidate(target, entry_source::tracked_register, returns);
        break;
    }
    case m68k_op::rts:
        // Addresses handed back in registers may be code to run.
        for (const reg_value& v : a.before(insn))
            if (v.kind == reg_value::constant && !v.across_call)
                a.candidate(v.value, entry_source::data_pointer, false);
        break;
    case m68k_op::movea:
        // A code address below 0x8000 moved into an address register.
        if (insn.size == 2 && insn.src.mode == m68k_ea::imm)
            a.candidate(uint32_t(int32_t(int16_t(insn.src.value))), entry_source::data_pointer,
                        false);
        break;
    default: break;
    }
}

void register_pointers::jump_through(analyser& a, const reg_value& v, uint32_t disp,
                                     const m68k_insn& site) {
    if (v.kind == reg_value::constant) {
        // A value kept across a call is a guess: the callee may change it.
        // The registers of a jump go on at its target.
        const bool jump = site.op == m68k_op::jmp && !v.across_call;
        if (jump) a.known_jump(site.address, v.value + disp);
        a.candidate(v.value + disp, entry_source::tracked_register, !v.across_call, !jump);
    } else if (v.kind == reg_value::long_at) {
        // A long of the bank window is only a guess: the window may be
        // switched. (The register tracker makes longs of the program and
        // system ROM constants; those of RAM are not known.)
        if (a.image().space_of(v.value) == code_space::bank)
            a.candidate(a.image().longword(v.value), entry_source::tracked_register, false);
    }
}
