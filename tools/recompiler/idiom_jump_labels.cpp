// Return labels kept in registers that code jumps through.
#include "tools/recompiler/analyser.h"

void jump_labels::instruction(analyser& a, const m68k_insn& insn) {
    uint8_t reg;
    uint32_t value;
    if (loads_pointer(insn, reg, value)) loads_.emplace_back(reg, value);
    // A register that code jumps through without its value known.
    if (insn.op == m68k_op::jmp &&
        (insn.src.mode == m68k_ea::ind || insn.src.mode == m68k_ea::disp) &&
        a.before(insn)[size_t(8 + insn.src.reg)].kind == reg_value::unknown)
        jump_registers_.insert(uint8_t(8 + insn.src.reg));
}

void jump_labels::end_of_pass(analyser& a) {
    for (const auto& [loaded, value] : loads_)
        if (jump_registers_.count(loaded)) a.candidate(value, entry_source::data_pointer, false);
    loads_.clear();
    jump_registers_.clear();
}
