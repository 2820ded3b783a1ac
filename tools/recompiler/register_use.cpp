/*
 * Builds the read and write masks by OR-ing in one bit per register. Ordinary instructions take
 * each operand's access kind from their table row, and memory operands go on to the address
 * registers behind them. MOVEM is worked out apart, from its register mask.
 */
#include "tools/recompiler/register_use.h"

#include "lib/m68k_interp/m68k_isa.h"

namespace {

constexpr int a7 = 15;

uint16_t bit(int reg) { return uint16_t(1u << reg); }

// The registers that form a memory operand's address.
void address_use(const m68k_operand& op, register_use& use) {
    switch (op.mode) {
    case m68k_ea::ind:
    // The address register is read even when the operand itself is written.
    case m68k_ea::disp: use.reads |= bit(8 + op.reg); break;
    case m68k_ea::postinc:
    case m68k_ea::predec:
        use.reads |= bit(8 + op.reg);
        use.writes |= bit(8 + op.reg);
        break;
    // index_reg already counts 0-15, so unlike reg it takes no offset of 8.
    case m68k_ea::index: use.reads |= bit(8 + op.reg) | bit(op.index_reg); break;
    case m68k_ea::pc_index: use.reads |= bit(op.index_reg); break;
    default: break;
    }
}

void operand_use(const m68k_operand& op, m68k_access how, int size, register_use& use) {
    int reg = -1;
    if (op.mode == m68k_ea::dreg) reg = op.reg;
    if (op.mode == m68k_ea::areg) reg = 8 + op.reg;
    if (reg < 0) return address_use(op, use);
    // Address registers are left out because a word written to one is sign-extended over all 32
    // bits.
    const bool keeps_upper = op.mode == m68k_ea::dreg && size != 4;
    if (how != m68k_access::write || keeps_upper) use.reads |= bit(reg);
    if (how != m68k_access::read) use.writes |= bit(reg);
}

// MOVEM's list in the order D0-D7 A0-A7 (to -(An) the mask is reversed).
uint16_t movem_list(const m68k_insn& in) {
    if (in.dst.mode != m68k_ea::predec) return in.reg_mask;
    uint16_t list = 0;
    // Bit 0 stands for A7 here: a mask of 0x0003 becomes 0xC000, A7 and A6.
    for (int i = 0; i < 16; ++i)
        if (in.reg_mask & bit(i)) list |= bit(15 - i);
    return list;
}

}  // namespace

register_use register_use_of(const m68k_insn& in) {
    register_use use;
    if (in.op == m68k_op::movem) {
        // The side without a memory operand adds nothing; a destination means the listed registers
        // are stored, so read.
        address_use(in.src, use);
        address_use(in.dst, use);
        (in.dst.mode != m68k_ea::none ? use.reads : use.writes) |= movem_list(in);
        return use;
    }
    const m68k_op_row& row = m68k_row(in.op);
    operand_use(in.src, row.src, in.size, use);
    operand_use(in.dst, row.dst, in.size, use);
    if (row.stack) {
        use.reads |= bit(a7);
        use.writes |= bit(a7);
    }
    if (in.op == m68k_op::move_usp)  // USP is A7 in user mode
        (in.src.mode == m68k_ea::areg ? use.writes : use.reads) |= bit(a7);
    return use;
}
