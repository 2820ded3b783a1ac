// Motorola-syntax text for decoded 68000 instructions.
#include <cstdarg>
#include <cstdio>

#include "lib/m68k_interp/m68k_decode.h"

namespace {

// Bounded output cursor over a buffer that the caller owns. For a size of at least 1, used stays
// at or below size - 1, which leaves room for the terminating zero.
struct text {
    char* buffer;
    int size;
    int used = 0;

    void put(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        // Covers a full buffer as well as sizes 0 and 1; text put after that is dropped without an
        // error.
        if (used >= size - 1) return;
        va_list args;
        va_start(args, format);
        int n = vsnprintf(buffer + used, size_t(size - used), format, args);
        va_end(args);
        // vsnprintf returns the length it wanted, which can exceed the room. With size 8, 5 used
        // and 4 more wanted, used stops at 7 instead of 9.
        if (n > 0) used = used + n < size - 1 ? used + n : size - 1;
    }
};

// Gives the name without condition or size. B, S and DB are stems that m68k_format completes, and
// the CCR, SR and USP variants share a name with the plain operation because their operand text
// sets them apart.
const char* mnemonic(m68k_op op) {
    switch (op) {
    case m68k_op::invalid: return "DC.W";
    case m68k_op::line_a: return "LINEA";
    case m68k_op::line_f: return "LINEF";
    case m68k_op::move: return "MOVE";
    case m68k_op::movea: return "MOVEA";
    case m68k_op::moveq: return "MOVEQ";
    case m68k_op::movem: return "MOVEM";
    case m68k_op::movep: return "MOVEP";
    case m68k_op::lea: return "LEA";
    case m68k_op::pea: return "PEA";
    case m68k_op::link: return "LINK";
    case m68k_op::unlk: return "UNLK";
    case m68k_op::exg: return "EXG";
    case m68k_op::swap: return "SWAP";
    case m68k_op::move_from_sr: return "MOVE";
    case m68k_op::move_to_sr: return "MOVE";
    case m68k_op::move_to_ccr: return "MOVE";
    case m68k_op::move_usp: return "MOVE";
    case m68k_op::add: return "ADD";
    case m68k_op::adda: return "ADDA";
    case m68k_op::addi: return "ADDI";
    case m68k_op::addq: return "ADDQ";
    case m68k_op::addx: return "ADDX";
    case m68k_op::sub: return "SUB";
    case m68k_op::suba: return "SUBA";
    case m68k_op::subi: return "SUBI";
    case m68k_op::subq: return "SUBQ";
    case m68k_op::subx: return "SUBX";
    case m68k_op::cmp: return "CMP";
    case m68k_op::cmpa: return "CMPA";
    case m68k_op::cmpi: return "CMPI";
    case m68k_op::cmpm: return "CMPM";
    case m68k_op::neg: return "NEG";
    case m68k_op::negx: return "NEGX";
    case m68k_op::clr: return "CLR";
    case m68k_op::not_: return "NOT";
    case m68k_op::tst: return "TST";
    case m68k_op::ext: return "EXT";
    case m68k_op::and_: return "AND";
    case m68k_op::andi: return "ANDI";
    case m68k_op::or_: return "OR";
    case m68k_op::ori: return "ORI";
    case m68k_op::eor: return "EOR";
    case m68k_op::eori: return "EORI";
    case m68k_op::andi_ccr:
    case m68k_op::andi_sr: return "ANDI";
    case m68k_op::ori_ccr:
    case m68k_op::ori_sr: return "ORI";
    case m68k_op::eori_ccr:
    case m68k_op::eori_sr: return "EORI";
    case m68k_op::mulu: return "MULU";
    case m68k_op::muls: return "MULS";
    case m68k_op::divu: return "DIVU";
    case m68k_op::divs: return "DIVS";
    case m68k_op::abcd: return "ABCD";
    case m68k_op::sbcd: return "SBCD";
    case m68k_op::nbcd: return "NBCD";
    case m68k_op::btst: return "BTST";
    case m68k_op::bchg: return "BCHG";
    case m68k_op::bclr: return "BCLR";
    case m68k_op::bset: return "BSET";
    case m68k_op::tas: return "TAS";
    case m68k_op::scc: return "S";
    case m68k_op::asl: return "ASL";
    case m68k_op::asr: return "ASR";
    case m68k_op::lsl: return "LSL";
    case m68k_op::lsr: return "LSR";
    case m68k_op::roxl: return "ROXL";
    case m68k_op::roxr: return "ROXR";
    case m68k_op::rol: return "ROL";
    case m68k_op::ror: return "ROR";
    case m68k_op::bra: return "BRA";
    case m68k_op::bsr: return "BSR";
    case m68k_op::bcc: return "B";
    case m68k_op::dbcc: return "DB";
    case m68k_op::jmp: return "JMP";
    case m68k_op::jsr: return "JSR";
    case m68k_op::rts: return "RTS";
    case m68k_op::rte: return "RTE";
    case m68k_op::rtr: return "RTR";
    case m68k_op::trap: return "TRAP";
    case m68k_op::trapv: return "TRAPV";
    case m68k_op::chk: return "CHK";
    case m68k_op::illegal: return "ILLEGAL";
    case m68k_op::nop: return "NOP";
    case m68k_op::reset: return "RESET";
    case m68k_op::stop: return "STOP";
    }
    // Each enumerator has a case, so this is reached just for a value outside the enum.
    return "?";
}

// Operations whose text carries a size suffix.
bool sized(m68k_op op) {
    // MOVEQ, LEA, SWAP and others left out here print no suffix even though the decoder records a
    // size for them. Branches are left out because their suffix shows the displacement width.
    switch (op) {
    case m68k_op::move:
    case m68k_op::movea:
    case m68k_op::movem:
    case m68k_op::movep:
    case m68k_op::add:
    case m68k_op::adda:
    case m68k_op::addi:
    case m68k_op::addq:
    case m68k_op::addx:
    case m68k_op::sub:
    case m68k_op::suba:
    case m68k_op::subi:
    case m68k_op::subq:
    case m68k_op::subx:
    case m68k_op::cmp:
    case m68k_op::cmpa:
    case m68k_op::cmpi:
    case m68k_op::cmpm:
    case m68k_op::neg:
    case m68k_op::negx:
    case m68k_op::clr:
    case m68k_op::not_:
    case m68k_op::tst:
    case m68k_op::ext:
    case m68k_op::and_:
    case m68k_op::andi:
    case m68k_op::or_:
    case m68k_op::ori:
    case m68k_op::eor:
    case m68k_op::eori:
    case m68k_op::chk:
    case m68k_op::mulu:
    case m68k_op::muls:
    case m68k_op::divu:
    case m68k_op::divs:
    case m68k_op::asl:
    case m68k_op::asr:
    case m68k_op::lsl:
    case m68k_op::lsr:
    case m68k_op::roxl:
    case m68k_op::roxr:
    case m68k_op::rol:
    case m68k_op::ror:
    case m68k_op::bchg:
    case m68k_op::bclr:
    case m68k_op::bset:
    case m68k_op::btst: return true;
    default: return false;
    }
}

// Sizes other than 1 and 2 give L, so the caller has to rule out 0 first.
char size_letter(int size) { return size == 1 ? 'B' : size == 2 ? 'W' : 'L'; }

void put_signed_hex(text& t, int32_t v) {
    // The sign goes before the $, so -8 prints as -$8. Widening to 64 bits before negating avoids
    // overflow for the lowest int32_t.
    if (v < 0) t.put("-$%X", unsigned(-int64_t(v)));
    else t.put("$%X", unsigned(v));
}

void put_index(text& t, const m68k_operand& o) {
    // Register 9 with index_long 0 prints as A1.W.
    t.put("%c%d.%c", o.index_reg < 8 ? 'D' : 'A', o.index_reg & 7, o.index_long ? 'L' : 'W');
}

void put_operand(text& t, const m68k_operand& o) {
    switch (o.mode) {
    case m68k_ea::none: break;
    case m68k_ea::dreg: t.put("D%d", o.reg); break;
    case m68k_ea::areg: t.put("A%d", o.reg); break;
    case m68k_ea::ind: t.put("(A%d)", o.reg); break;
    case m68k_ea::postinc: t.put("(A%d)+", o.reg); break;
    case m68k_ea::predec: t.put("-(A%d)", o.reg); break;
    case m68k_ea::disp:
        t.put("(");
        put_signed_hex(t, o.disp);
        t.put(",A%d)", o.reg);
        break;
    case m68k_ea::index:
        t.put("(");
        put_signed_hex(t, o.disp);
        t.put(",A%d,", o.reg);
        put_index(t, o);
        t.put(")");
        break;
    // The value is sign-extended, so the mask brings back the encoded word: 0xFFFF8000 prints as
    // $8000.W. The suffix tells it from the long form.
    case m68k_ea::abs_w: t.put("$%X.W", o.value & 0xFFFF); break;
    case m68k_ea::abs_l: t.put("$%06X", o.value); break;
    // Shows the resolved address, not the displacement, cut to the 68000's 24 address bits.
    case m68k_ea::pc_disp: t.put("($%06X,PC)", o.value & 0xFFFFFF); break;
    case m68k_ea::pc_index:
        t.put("($%06X,PC,", o.value & 0xFFFFFF);
        put_index(t, o);
        t.put(")");
        break;
    case m68k_ea::imm: t.put("#$%X", o.value); break;
    }
}

// D0-D3/A0 style list; mask bit 0 is D0 (for -(An) the caller reverses it).
void put_register_list(text& t, uint16_t mask) {
    // Walks the mask one run of set bits at a time; an empty mask prints nothing.
    bool first = true;
    for (int i = 0; i < 16;) {
        if (!(mask & (1u << i))) {
            ++i;
            continue;
        }
        // j ends on the last register of the run. Comparing the quotients by 8 stops a run at D7,
        // so D7 and A0 print as D7/A0 and not as one range. A mask of 0x010F gives D0-D3/A0.
        int j = i;
        while (j + 1 < 16 && (j + 1) / 8 == i / 8 && (mask & (1u << (j + 1)))) ++j;
        t.put("%s%c%d", first ? "" : "/", i < 8 ? 'D' : 'A', i & 7);
        if (j > i) t.put("-%c%d", j < 8 ? 'D' : 'A', j & 7);
        first = false;
        i = j + 1;
    }
}

// Mirrors the 16 bits, undoing the predecrement order in which bit 15 is D0 and bit 0 is A7:
// 0xF080 becomes 0x010F.
uint16_t reversed(uint16_t mask) {
    uint16_t r = 0;
    for (int i = 0; i < 16; ++i)
        if (mask & (1u << i)) r |= uint16_t(1u << (15 - i));
    return r;
}

}  // namespace

// Writes mnemonic, condition, size suffix and a blank, then operands in a layout chosen by the
// operation. It relies on a result of m68k_decode: cond indexes a table of 16, and the filled
// operands tell the direction of MOVEM and MOVE USP. Text that does not fit is cut, and the count
// returned is of what was kept.
int m68k_format(const m68k_insn* in, char* buffer, int size) {
    text t{buffer, size};
    // Leaves a terminated empty string even when no put has room, as with size 1.
    if (size > 0) buffer[0] = 0;
    const m68k_op op = in->op;
    // There are no operands to show, so the raw opcode word follows the name, as in LINEA $A000.
    if (op == m68k_op::invalid || op == m68k_op::line_a || op == m68k_op::line_f) {
        t.put("%s $%04X", mnemonic(op), in->opcode);
        return t.used;
    }

    t.put("%s", mnemonic(op));
    // Completes the stem, giving BNE or SEQ. DBcc with condition 1 (false) prints under its common
    // assembler name DBRA.
    if (op == m68k_op::bcc || op == m68k_op::scc || op == m68k_op::dbcc)
        t.put("%s", op == m68k_op::dbcc && in->cond == 1 ? "RA" : m68k_condition_names[in->cond]);
    // For branches size is the displacement width, so 1 prints as .S and not as .B.
    if (op == m68k_op::bra || op == m68k_op::bsr || op == m68k_op::bcc)
        t.put(".%c", in->size == 1 ? 'S' : 'W');
    else if (sized(op) && in->size) t.put(".%c", size_letter(in->size));
    t.put(" ");

    switch (op) {
    case m68k_op::bra:
    case m68k_op::bsr:
    case m68k_op::bcc: t.put("$%06X", in->target & 0xFFFFFF); break;
    case m68k_op::dbcc: t.put("D%d,$%06X", in->dst.reg, in->target & 0xFFFFFF); break;
    case m68k_op::movem:
        // A filled dst means registers to memory. Just the -(An) form needs its mask reversed; the
        // others already have D0 in bit 0.
        if (in->dst.mode != m68k_ea::none) {
            put_register_list(
                t, in->dst.mode == m68k_ea::predec ? reversed(in->reg_mask) : in->reg_mask);
            t.put(",");
            put_operand(t, in->dst);
        } else {
            put_operand(t, in->src);
            t.put(",");
            put_register_list(t, in->reg_mask);
        }
        break;
    case m68k_op::move_from_sr:
        // SR, CCR and USP are not stored as operands, so their names are written out here and in
        // the cases below.
        t.put("SR,");
        put_operand(t, in->dst);
        break;
    case m68k_op::move_to_sr:
    case m68k_op::move_to_ccr:
        put_operand(t, in->src);
        t.put(op == m68k_op::move_to_sr ? ",SR" : ",CCR");
        break;
    case m68k_op::andi_ccr:
    case m68k_op::ori_ccr:
    case m68k_op::eori_ccr: t.put("#$%X,CCR", in->src.value); break;
    case m68k_op::andi_sr:
    case m68k_op::ori_sr:
    case m68k_op::eori_sr: t.put("#$%X,SR", in->src.value); break;
    case m68k_op::move_usp:
        if (in->src.mode == m68k_ea::areg) t.put("A%d,USP", in->src.reg);
        else t.put("USP,A%d", in->dst.reg);
        break;
    case m68k_op::moveq:
    case m68k_op::addq:
    case m68k_op::subq:
    case m68k_op::trap:
        // Printed in decimal through a signed type, so a MOVEQ value of 0xFFFFFFFF shows as #-1.
        t.put("#%d", int32_t(in->src.value));
        if (op != m68k_op::trap) {
            t.put(",");
            put_operand(t, in->dst);
        }
        break;
    case m68k_op::link:
        t.put("A%d,#", in->dst.reg);
        // The decoder stored the displacement sign-extended, so 0xFFFFFFF8 on A6 prints as LINK
        // A6,#-$8.
        put_signed_hex(t, int32_t(in->src.value));
        break;
    case m68k_op::asl:
    case m68k_op::asr:
    case m68k_op::lsl:
    case m68k_op::lsr:
    case m68k_op::roxl:
    case m68k_op::roxr:
    case m68k_op::rol:
    case m68k_op::ror:
        // The memory form shifts by one bit, and the count that the decoder filled in is left out:
        // ASL.W (A0).
        if (in->dst.mode != m68k_ea::dreg) {
            put_operand(t, in->dst);
        } else {
            if (in->src.mode == m68k_ea::imm) t.put("#%u", in->src.value);
            else put_operand(t, in->src);
            t.put(",");
            put_operand(t, in->dst);
        }
        break;
    default:
        // Serves two, one or no operands: put_operand writes nothing for mode none, and the comma
        // needs both sides. CLR, PEA and RTS all pass through here.
        put_operand(t, in->src);
        if (in->src.mode != m68k_ea::none && in->dst.mode != m68k_ea::none) t.put(",");
        put_operand(t, in->dst);
        break;
    }
    // Drop the blank left after a mnemonic without operands.
    if (t.used > 0 && buffer[t.used - 1] == ' ') buffer[--t.used] = 0;
    return t.used;
}
