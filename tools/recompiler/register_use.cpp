#include "tools/recompiler/register_use.h"

namespace {

constexpr int a7 = 15;

uint16_t bit(int reg) { return uint16_t(1u << reg); }

// How an instruction uses an operand.
enum class access { read, write, modify };

// The destination's use; sources are read (EXG's both ways).
access destination_access(m68k_op op) {
    using o = m68k_op;
    switch (op) {
    case o::move:
    case o::movea:
    case o::moveq:
    case o::lea:
    case o::movep:
    case o::clr:
    case o::scc:
    case o::move_from_sr: return access::write;
    case o::cmp:
    case o::cmpa:
    case o::cmpi:
    case o::cmpm:
    case o::btst:
    case o::chk: return access::read;
    default: return access::modify;
    }
}

// The registers that form a memory operand's address.
void address_use(const m68k_operand& op, register_use& use) {
    switch (op.mode) {
    case m68k_ea::ind:
    case m68k_ea::disp: use.reads |= bit(8 + op.reg); break;
    case m68k_ea::postinc:
    case m68k_ea::predec:
        use.reads |= bit(8 + op.reg);
        use.writes |= bit(8 + op.reg);
        break;
    case m68k_ea::index: use.reads |= bit(8 + op.reg) | bit(op.index_reg); break;
    case m68k_ea::pc_index: use.reads |= bit(op.index_reg); break;
    default: break;
    }
}

void operand_use(const m68k_operand& op, access how, int size, register_use& use) {
    int reg = -1;
    if (op.mode == m68k_ea::dreg) reg = op.reg;
    if (op.mode == m68k_ea::areg) reg = 8 + op.reg;
    if (reg < 0) return address_use(op, use);
    const bool keeps_upper = op.mode == m68k_ea::dreg && size != 4;
    if (how != access::write || keeps_upper) use.reads |= bit(reg);
    if (how != access::read) use.writes |= bit(reg);
}

// MOVEM's list in the order D0-D7 A0-A7 (to -(An) the mask is reversed).
uint16_t movem_list(const m68k_insn& in) {
    if (in.dst.mode != m68k_ea::predec) return in.reg_mask;
    uint16_t list = 0;
    for (int i = 0; i < 16; ++i)
        if (in.reg_mask & bit(i)) list |= bit(15 - i);
    return list;
}

}  // namespace

register_use register_use_of(const m68k_insn& in) {
    register_use use;
    switch (in.op) {
    case m68k_op::movem:
        address_use(in.src, use);
        address_use(in.dst, use);
        (in.dst.mode != m68k_ea::none ? use.reads : use.writes) |= movem_list(in);
        return use;
    case m68k_op::move_usp:  // USP is A7 in user mode
        operand_use(in.src, access::read, 4, use);
        operand_use(in.dst, access::write, 4, use);
        (in.src.mode == m68k_ea::areg ? use.writes : use.reads) |= bit(a7);
        return use;
    default:
        operand_use(in.src, in.op == m68k_op::exg ? access::modify : access::read, in.size, use);
        operand_use(in.dst, destination_access(in.op), in.size, use);
        break;
    }
    switch (in.op) {  // the stack
    case m68k_op::pea:
    case m68k_op::jsr:
    case m68k_op::bsr:
    case m68k_op::rts:
    case m68k_op::rtr:
    case m68k_op::rte:
    case m68k_op::link:
    case m68k_op::unlk:
        use.reads |= bit(a7);
        use.writes |= bit(a7);
        break;
    default: break;
    }
    return use;
}
