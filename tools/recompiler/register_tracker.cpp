/*
 * Works out what is known of the registers before each decoded instruction, by passing abstract
 * values along the control flow until no state changes. The constructor seeds the entry points,
 * then takes instructions from a worklist, runs the state before each through after() and joins
 * the result into the states of its successors. after() gets the new values from changed_by(),
 * which has separate rules for moves, additions, scaling and LEA. A join only moves a value from
 * unset through known towards unknown, which is what ends the loop. before() merely looks up the
 * finished states.
 */
#include "tools/recompiler/register_tracker.h"

#include <algorithm>

#include "tools/recompiler/analysis.h"
#include "tools/recompiler/register_use.h"

namespace {

// Unknown means that flow arrived but the value cannot be told; unset means that no flow has
// arrived yet. join() treats the two in opposite ways.
constexpr reg_value unknown_value{reg_value::unknown, 0, 0};

// Merges the values that two paths bring to one instruction. Unset gives way to the other side,
// equal values stay, and values that differ become unknown.
reg_value join(const reg_value& a, const reg_value& b) {
    if (a.kind == reg_value::unset) return b;
    if (b.kind == reg_value::unset) return a;
    if (a.kind != b.kind || a.index != b.index || a.value != b.value || a.base != b.base ||
        a.stride != b.stride || a.through != b.through || a.depth != b.depth) {
        // An address before and while it walks on through (An)+.
        const bool walk = (a.kind == reg_value::walking && b.kind == reg_value::constant) ||
                          (a.kind == reg_value::constant && b.kind == reg_value::walking);
        // With A0 = 0x1000 on entry to a loop that reads (A0)+, the entry brings constant 0x1000
        // and the back edge walking 0x1000. The join is walking 0x1000, so the start of the table
        // survives the loop.
        if (walk && a.value == b.value)
            return {reg_value::walking, 0, a.value, a.across_call || b.across_call};
        return unknown_value;
    }
    reg_value joined = a;
    // The flags merge towards caution: across_call holds if it held on either path, extended and
    // word_cells only if they held on both.
    joined.across_call = a.across_call || b.across_call;
    joined.extended = a.extended && b.extended;
    joined.word_cells = a.word_cells && b.word_cells;
    return joined;
}

// A value computed from a base register inherits its having been kept
// across a call.
reg_value based_on(reg_value v, const m68k_operand& op, const reg_file& in) {
    const bool based =
        op.mode == m68k_ea::ind || op.mode == m68k_ea::disp || op.mode == m68k_ea::index;
    // An absolute or PC-relative operand has no base register, so its value starts with the flag
    // off.
    v.across_call = v.kind != reg_value::unknown && based && in[size_t(8 + op.reg)].across_call;
    return v;
}

// Register files are indexed 0 to 7 for D0 to D7 and 8 to 15 for A0 to A7. The result means
// something only for a register operand.
int register_of(const m68k_operand& op) { return op.mode == m68k_ea::areg ? 8 + op.reg : op.reg; }

bool is_register(const m68k_operand& op) {
    return op.mode == m68k_ea::dreg || op.mode == m68k_ea::areg;
}

// A value reached by reading memory through the register numbered through: depth 1 is the cell
// itself, depth 2 what was read through that cell.
reg_value loaded_via(uint8_t through, uint8_t depth, bool words) {
    reg_value v{reg_value::loaded_via};
    v.through = through;
    v.depth = depth;
    v.word_cells = words;
    return v;
}

// Stands for value + stride * register, where index is the register's number in the register file.
reg_value indexed_value(uint8_t index, uint32_t value, uint32_t stride) {
    reg_value v{reg_value::indexed, index, value};
    v.stride = stride;
    return v;
}

// A register as an index expression: its value when it is one, or, when
// nothing is known of it, its own value times one.
bool index_form(const reg_value& v, int reg, reg_value& out) {
    // A reg of -1 says that the value came from no register, so an unknown value then has no index
    // form. Constants and table entries have none either.
    if (v.kind == reg_value::indexed) out = v;
    else if (v.kind == reg_value::unknown && reg >= 0) out = indexed_value(uint8_t(reg), 0, 1);
    else return false;
    out.across_call = false;
    return true;
}

// A table entry read at the table plus an index expression.
reg_value table_value(reg_value::kind_t kind, uint32_t table, const reg_value& index,
                      uint8_t index_reg) {
    reg_value v{kind, index_reg, table};
    // With index D1 * 4 + 2 and a table at 0x1000, the entries start at 0x1002, lie 4 bytes apart
    // and are selected by D1. A stride of 1 is stored as 0, which the table reader takes as the
    // size of one entry.
    if (index.kind == reg_value::indexed) {
        v.index = index.index;
        v.value = table + index.value;
        v.stride = index.stride > 1 ? index.stride : 0;
    }
    return v;
}

// What a load of size from table with index (an index expression, or
// the register index_reg) puts into the destination register.
reg_value loaded_from_table(const m68k_insn& insn, const reg_file& in, uint32_t table,
                            const reg_value& index, uint8_t index_reg) {
    // A word or byte moved into a cleared data register fills it.
    const reg_value& old = in[size_t(register_of(insn.dst))];
    // The old value comes from the state before the instruction, so MOVEQ #0,D0 followed by a
    // MOVE.B or MOVE.W from a table into D0 is recognised.
    const bool cleared =
        insn.dst.mode == m68k_ea::dreg && old.kind == reg_value::constant && old.value == 0;
    if (insn.size == 4) return table_value(reg_value::long_table, table, index, index_reg);
    if (insn.size == 2) {
        reg_value v = table_value(reg_value::word_table, table, index, index_reg);
        // extended says that the entry makes up the whole register and may be used in a 32-bit
        // addition. MOVEA.W and ADDA.W sign-extend the word by themselves; a data register has to
        // be cleared first, or keeps its old upper half.
        v.extended = insn.op == m68k_op::movea || insn.op == m68k_op::adda || cleared;
        return v;
    }
    // Without the clearing, the upper three bytes are left over from before and the register is
    // not the entry.
    if (cleared) return table_value(reg_value::byte_table, table, index, index_reg);
    return unknown_value;
}

// What a MOVE or MOVEA of the source operand puts into a register.
reg_value moved_value(const m68k_insn& insn, const reg_file& in) {
    const m68k_operand& src = insn.src;
    const bool long_move = insn.size == 4;
    switch (src.mode) {
    case m68k_ea::imm:
        if (long_move) return {reg_value::constant, 0, src.value};
        // MOVEA.W sign-extends, so #0x8000 gives 0xFFFF8000. A MOVE.W or MOVE.B into a data
        // register leaves its upper part alone, and the result is given up as unknown.
        if (insn.op == m68k_op::movea)
            return {reg_value::constant, 0, uint32_t(int32_t(int16_t(src.value)))};
        return unknown_value;
    case m68k_ea::dreg:
    case m68k_ea::areg: {
        const reg_value v = in[size_t(register_of(src))];
        // A copy of a register of unknown value is that register times one.
        if (long_move && v.kind == reg_value::unknown)
            return indexed_value(uint8_t(register_of(src)), 0, 1);
        if (long_move) return v;
        // From here on only MOVEA.W is left. It sign-extends the low word, which suits a constant,
        // a word table entry or a word cell, but no other kind of value.
        if (insn.op != m68k_op::movea) return unknown_value;
        if (v.kind == reg_value::constant)
            return {reg_value::constant, 0, uint32_t(int32_t(int16_t(v.value)))};
        if (v.kind == reg_value::word_table)
            return {reg_value::word_table, v.index, v.value, false, true};
        if (v.kind == reg_value::loaded_via && v.word_cells) return v;
        return unknown_value;
    }
    case m68k_ea::pc_index:
    case m68k_ea::index: {
        uint32_t table = src.value;
        if (src.mode == m68k_ea::index) {
            const reg_value base = in[size_t(8 + src.reg)];
            const reg_value& other = in[src.index_reg];
            // The table's address may be the long index register and the
            // index the address register (GCC's (0,An,Dn.L)).
            if (base.kind != reg_value::constant && src.index_long &&
                other.kind == reg_value::constant)
                return loaded_from_table(insn, in, other.value + uint32_t(src.disp), base,
                                         uint8_t(8 + src.reg));
            // With neither register constant, there is no address at which the table could start.
            if (base.kind != reg_value::constant) return unknown_value;
            table = base.value + uint32_t(src.disp);
        }
        return loaded_from_table(insn, in, table, in[src.index_reg], src.index_reg);
    }
    default: {
        uint32_t address;
        // The value is recorded as the longword at this address, since the ROM contents are not at
        // hand here. The constructor replaces it by a constant where the address lies in the
        // program or system ROM.
        if (long_move && register_tracker::address_of(src, in, address))
            return based_on({reg_value::long_at, 0, address}, src, in);
        // A field of the record that an index expression selects.
        const reg_value& base = in[size_t(8 + src.reg)];
        // If A0 is D1 * 8 + 0x2000, a read of 4(A0) is a read of a table at 0x2004 with stride 8.
        // The sum must not be zero, because a bare multiple of a register names no table.
        if ((src.mode == m68k_ea::ind || src.mode == m68k_ea::disp) &&
            base.kind == reg_value::indexed && base.value + uint32_t(src.disp) != 0) {
            reg_value index = base;
            // table_value() adds the index expression's value to the table, so the address already
            // counted in the table argument must be taken out here.
            index.value = 0;
            return loaded_from_table(insn, in, base.value + uint32_t(src.disp), index, base.index);
        }
        // A cell of a thread, long or word, and what it names.
        if (insn.size != 1 && src.reg != 7 &&
            (src.mode == m68k_ea::ind || src.mode == m68k_ea::postinc)) {
            // MOVEA.L (A4)+,A0 makes A0 a cell at depth 1 through A4, and MOVEA.L (A0),A1 then
            // makes A1 depth 2 through A4. If the widths differ or the base is already at depth 2,
            // the count starts again at 1 from the register read through. A7 is left out because
            // the stack pointer is not tracked.
            const bool words = !long_move;
            if (base.kind == reg_value::loaded_via && base.depth == 1 && base.word_cells == words)
                return loaded_via(base.through, 2, words);
            return loaded_via(uint8_t(8 + src.reg), 1, words);
        }
        return unknown_value;
    }
    }
}

uint32_t size_mask(int size) { return size == 4 ? ~0u : size == 2 ? 0xFFFFu : 0xFFu; }

// A constant result of the given size written into a register that held old.
reg_value written_constant(const reg_value& old, uint32_t value, int size) {
    if (size == 4) return {reg_value::constant, 0, value};
    // A short write keeps the upper bits, so they must be known: word 0x0001 written over
    // 0x12345678 gives 0x12340001.
    if (old.kind != reg_value::constant) return unknown_value;
    const uint32_t mask = size_mask(size);
    return {reg_value::constant, 0, (old.value & ~mask) | (value & mask)};
}

// The source operand of an ADD or SUB: a register or an immediate (ADDA.W
// extends a word), or a longword or word that ADDA reads from a table.
reg_value source_value(const m68k_insn& insn, const reg_file& in, int& reg) {
    const m68k_operand& src = insn.src;
    const bool word_adda = (insn.op == m68k_op::adda || insn.op == m68k_op::suba) && insn.size == 2;
    // reg stays -1 unless the source is a register. Where it is one, added() can still use it as
    // an index times one, even if the value returned here is unknown.
    reg = -1;
    if (src.mode == m68k_ea::imm)
        return {reg_value::constant, 0,
                word_adda ? uint32_t(int32_t(int16_t(src.value))) : src.value};
    if (is_register(src)) {
        reg = register_of(src);
        const reg_value v = in[size_t(reg)];
        if (!word_adda) return v;
        if (v.kind == reg_value::constant)
            return {reg_value::constant, 0, uint32_t(int32_t(int16_t(v.value)))};
        if (v.kind == reg_value::word_table) {
            reg_value w = v;
            w.extended = true;
            return w;
        }
        // An index expression passes through a word ADDA as it is; for other kinds the low word
        // alone says nothing.
        return v.kind == reg_value::indexed ? v : unknown_value;
    }
    if (insn.op == m68k_op::adda && (src.mode == m68k_ea::index || src.mode == m68k_ea::pc_index))
        return moved_value(insn, in);
    return unknown_value;
}

// ADD and SUB in all their forms into a register: constants, tables whose
// entries are added to a base, and index expressions (a constant address
// plus a scaled index, or the sum of two multiples of one index).
reg_value added(const m68k_insn& insn, const reg_file& in) {
    const int dst = register_of(insn.dst);
    // Additions to an address register change all 32 bits, whatever the operand size.
    const int size = insn.dst.mode == m68k_ea::areg ? 4 : insn.size;
    int src_reg;
    const reg_value s = source_value(insn, in, src_reg);
    const reg_value& d = in[size_t(dst)];
    const bool add = insn.op == m68k_op::add || insn.op == m68k_op::adda ||
                     insn.op == m68k_op::addi || insn.op == m68k_op::addq;
    if (s.kind == reg_value::constant && d.kind == reg_value::constant)
        return written_constant(d, add ? d.value + s.value : d.value - s.value, size);
    // Beyond two constants, subtraction is not followed.
    if (!add) return unknown_value;
    // Both orders are tried, since the entry may be added to the base or the base to the entry.
    // The constant goes into base, which is added to each entry later, and value stays the table's
    // address. A word entry must be extended first, or the upper half of the sum would not be the
    // entry's.
    for (const auto& [c, t] : {std::pair{s, d}, std::pair{d, s}}) {
        const bool table =
            t.kind == reg_value::long_table || (t.kind == reg_value::word_table && t.extended);
        if (c.kind == reg_value::constant && size == 4 && table) {
            reg_value based = t;
            based.base += c.value;
            based.across_call = false;
            return based;
        }
    }
    reg_value a, b;
    // A constant added to an index expression; an address register of
    // constant value plus an index.
    if (s.kind == reg_value::constant && d.kind == reg_value::indexed) {
        a = d;
        a.value += s.value;
        return a;
    }
    // With A0 = 0x2000 and D0 unknown, ADDA.W D0,A0 gives D0 * 1 + 0x2000.
    if (d.kind == reg_value::constant && insn.dst.mode == m68k_ea::areg &&
        index_form(s, src_reg, a)) {
        a.value += d.value;
        return a;
    }
    // With D1 = D0 * 2 and D0 unknown, ADD.L D0,D1 gives D0 * 3. Two lost indexes compare equal
    // but may come from different registers, so they are not summed.
    if (index_form(s, src_reg, a) && index_form(d, dst, b) && a.index == b.index &&
        a.index != reg_value::lost_index)
        return indexed_value(a.index, a.value + b.value, a.stride + b.stride);
    return unknown_value;
}

// Shifts and multiplications of a data register by an immediate.
reg_value scaled(const m68k_insn& insn, const reg_file& in) {
    const int dst = insn.dst.reg;
    const reg_value& d = in[size_t(dst)];
    const uint32_t n = insn.src.value;
    const bool multiply = insn.op == m68k_op::mulu || insn.op == m68k_op::muls;
    // MULU and MULS read the low word but write the whole register, so the result has size 4.
    const int size = multiply ? 4 : insn.size;
    const uint32_t mask = size_mask(size);
    if (d.kind == reg_value::constant) {
        const uint32_t v = d.value & mask;
        switch (insn.op) {
        case m68k_op::lsl:
        case m68k_op::asl: return written_constant(d, v << n, size);
        case m68k_op::lsr: return written_constant(d, v >> n, size);
        case m68k_op::asr: {
            const int32_t sv = size == 4   ? int32_t(v)
                               : size == 2 ? int32_t(int16_t(v))
                                           : int32_t(int8_t(v));
            return written_constant(d, uint32_t(sv >> n), size);
        }
        case m68k_op::mulu: return written_constant(d, (v & 0xFFFF) * (n & 0xFFFF), 4);
        case m68k_op::muls:
            return written_constant(d, uint32_t(int32_t(int16_t(v)) * int32_t(int16_t(n))), 4);
        default: return unknown_value;
        }
    }
    reg_value a;
    // A left shift by n multiplies by 1 << n. Right shifts get 0 and are given up below; a
    // negative MULS factor becomes a huge unsigned number and fails the 0x8000 limit.
    const uint32_t factor = multiply ? (insn.op == m68k_op::muls ? uint32_t(int16_t(n)) : n)
                            : (insn.op == m68k_op::lsl || insn.op == m68k_op::asl) ? 1u << n
                                                                                   : 0;
    if (factor == 0 || factor > 0x8000 || !index_form(d, dst, a)) return unknown_value;
    // LSL #2 of D0 * 3 + 2 gives D0 * 12 + 8: the constant part is scaled as well.
    a.value *= factor;
    a.stride *= factor;
    return a.stride <= 0x8000 ? a : unknown_value;
}

// LEA of an index or of a field of an index expression.
reg_value indexed_address(const m68k_operand& src, const reg_file& in) {
    // Reached when address_of() finds no constant address. With A0 = D1 * 8 + 0x2000, LEA 4(A0)
    // gives D1 * 8 + 0x2004; with A0 = 0x4000 and D1 unknown, LEA 8(A0,D1) gives D1 + 0x4008.
    const reg_value& base = in[size_t(8 + src.reg)];
    reg_value a;
    if ((src.mode == m68k_ea::ind || src.mode == m68k_ea::disp) &&
        base.kind == reg_value::indexed) {
        a = base;
        a.value += uint32_t(src.disp);
        a.across_call = false;
        return a;
    }
    if (src.mode != m68k_ea::index && src.mode != m68k_ea::pc_index) return unknown_value;
    uint32_t address = src.value;
    if (src.mode == m68k_ea::index) {
        if (base.kind != reg_value::constant) return unknown_value;
        address = base.value + uint32_t(src.disp);
    }
    if (!index_form(in[src.index_reg], src.index_reg, a)) return unknown_value;
    a.value += address;
    return a;
}

// A call or TRAP: the callee may change D0, D1, A0 and A1.
bool is_call(m68k_op op) {
    const m68k_flow flow = m68k_row(op).flow;
    return flow == m68k_flow::call || flow == m68k_flow::call_ea || flow == m68k_flow::trap;
}

// New values are computed from in and stored in out, so an instruction that reads and writes one
// register sees its old value.
reg_file changed_by(const m68k_insn& insn, const reg_file& in) {
    reg_file out = in;
    // The address registers are stepped before the switch, so that a destination written below
    // wins over the step, as in MOVEA.L (A0)+,A0.
    for (const m68k_operand* op : {&insn.src, &insn.dst}) {
        if (op->mode != m68k_ea::postinc && op->mode != m68k_ea::predec) continue;
        reg_value& r = out[size_t(8 + op->reg)];
        const bool walks = op->mode == m68k_ea::postinc &&
                           (r.kind == reg_value::constant || r.kind == reg_value::walking);
        // A walking register keeps the address it started from, not its present position.
        // Predecrement makes the register unknown.
        r = walks ? reg_value{reg_value::walking, 0, r.value, r.across_call} : unknown_value;
    }
    switch (insn.op) {
    case m68k_op::lea: {
        uint32_t address;
        out[size_t(8 + insn.dst.reg)] =
            register_tracker::address_of(insn.src, in, address)
                ? based_on({reg_value::constant, 0, address}, insn.src, in)
                : indexed_address(insn.src, in);
        return out;
    }
    case m68k_op::add:
    case m68k_op::adda:
    case m68k_op::addi:
    case m68k_op::addq:
    case m68k_op::sub:
    case m68k_op::suba:
    case m68k_op::subi:
    case m68k_op::subq:
        // An addition to memory changes no data or address register value and goes on to the
        // general rule at the end.
        if (!is_register(insn.dst)) break;
        out[size_t(register_of(insn.dst))] = added(insn, in);
        return out;
    case m68k_op::lsl:
    case m68k_op::asl:
    case m68k_op::lsr:
    case m68k_op::asr:
    case m68k_op::mulu:
    case m68k_op::muls:
        // A shift by a register count has no known factor; the general rule then forgets the
        // destination.
        if (insn.src.mode != m68k_ea::imm || insn.dst.mode != m68k_ea::dreg) break;
        out[insn.dst.reg] = scaled(insn, in);
        return out;
    case m68k_op::ext: {
        // EXT.L of a word read from a table makes it the whole register.
        reg_value& v = out[insn.dst.reg];
        // Sign extension leaves an index expression standing, so the usual EXT.L between a scaled
        // index and its use does not hide the table.
        if (v.kind == reg_value::indexed) return out;
        if (v.kind == reg_value::word_table && insn.size == 4) {
            v.extended = true;
            return out;
        }
        break;
    }
    case m68k_op::moveq: out[insn.dst.reg] = {reg_value::constant, 0, insn.src.value}; return out;
    case m68k_op::move:
    case m68k_op::movea:
        if (is_register(insn.dst)) out[size_t(register_of(insn.dst))] = moved_value(insn, in);
        return out;
    case m68k_op::exg:
        std::swap(out[size_t(register_of(insn.src))], out[size_t(register_of(insn.dst))]);
        return out;
    case m68k_op::movem:
        // Registers stored to memory keep their values.
        if (insn.dst.mode == m68k_ea::none)  // memory to registers
            for (int r = 0; r < 16; ++r)
                if (insn.reg_mask & (1u << r)) out[size_t(r)] = unknown_value;
        return out;
    default: break;
    }
    // The general rule for the remaining instructions: a register operand that the instruction
    // table does not mark as only read becomes unknown.
    const m68k_op_row& row = m68k_row(insn.op);
    if (is_register(insn.src) && row.src != m68k_access::read)
        out[size_t(register_of(insn.src))] = unknown_value;
    if (is_register(insn.dst) && row.dst != m68k_access::read)
        out[size_t(register_of(insn.dst))] = unknown_value;
    return out;
}

}  // namespace

namespace {

// Index expressions of other registers lose their index when it is written.
void lose_index(reg_file& regs, size_t written) {
    // An expression speaks of the index register's value when it was formed. After D2 = D1 * 4, a
    // write to D1 leaves D2 with its stride but no register to name. The written register itself
    // is exempt: after ADD.W D0,D0 it holds D0 * 2, meaning D0 before the addition.
    for (size_t r = 0; r < regs.size(); ++r)
        if (r != written && regs[r].kind == reg_value::indexed && regs[r].index == written)
            regs[r].index = reg_value::lost_index;
}

}  // namespace

reg_file register_tracker::after(const m68k_insn& insn, const reg_file& in) {
    reg_file out = changed_by(insn, in);
    out[15] = unknown_value;  // the stack pointer is never tracked
    // This runs on the new state, after changed_by(), and covers registers changed as a side
    // effect, such as the one in (A0)+.
    const uint16_t written = register_use_of(insn).writes;
    for (size_t r = 0; r < out.size(); ++r)
        if (written & (1u << r)) lose_index(out, r);
    return out;
}

// Gives only the value that the move puts into its destination, without the other changes that
// after() makes to the register file.
reg_value register_tracker::moved(const m68k_insn& move, const reg_file& before) {
    return moved_value(move, before);
}

// Succeeds only for an address that is a single known number. On false, address is left as it was.
bool register_tracker::address_of(const m68k_operand& op, const reg_file& regs, uint32_t& address) {
    switch (op.mode) {
    case m68k_ea::abs_w:
    case m68k_ea::abs_l:
    case m68k_ea::pc_disp: address = op.value; return true;
    case m68k_ea::ind:
    case m68k_ea::disp: {
        const reg_value& base = regs[size_t(8 + op.reg)];
        if (base.kind != reg_value::constant) return false;
        address = base.value + uint32_t(op.mode == m68k_ea::disp ? op.disp : 0);
        return true;
    }
    default: return false;
    }
}

register_tracker::register_tracker(const code_image& image,
                                   const std::map<uint32_t, m68k_insn>& insns,
                                   const std::set<uint32_t>& entries,
                                   const std::set<std::pair<uint32_t, uint32_t>>& jumps,
                                   const std::set<std::pair<uint32_t, uint32_t>>& returns) {
    // code, order_ and states_ run in parallel, one element for each instruction. The map is
    // sorted by address, so order_ is too, and the binary searches here and in before() depend on
    // that.
    std::vector<const m68k_insn*> code;
    order_.reserve(insns.size());
    code.reserve(insns.size());
    for (const auto& [address, insn] : insns) {
        order_.push_back(address);
        code.push_back(&insn);
    }
    // These states are unset until flow reaches them.
    states_.assign(order_.size(), reg_file{});
    auto index_of = [&](uint32_t address) -> long {
        auto found = std::lower_bound(order_.begin(), order_.end(), address);
        return found != order_.end() && *found == address ? long(found - order_.begin()) : -1;
    };

    // Entries marked here get their state from the instructions that lead to them. Seeding them
    // with unknown registers as well would wipe out, in the join, whatever those instructions
    // know.
    std::vector<bool> continued(order_.size());  // return points and jump targets
    for (const m68k_insn* insn : code) {
        const long i = flow_of(*insn).next_is_entry ? index_of(next_address(*insn)) : -1;
        if (i >= 0) continued[size_t(i)] = true;
    }
    for (const auto* edges : {&jumps, &returns}) {
        for (const auto& [site, target] : *edges) {
            const long i = index_of(target);
            if (i >= 0) continued[size_t(i)] = true;
        }
    }
    std::vector<size_t> work;
    reg_file nothing_known;
    nothing_known.fill(unknown_value);
    for (uint32_t entry : entries) {
        const long i = index_of(entry);
        if (i < 0 || continued[size_t(i)]) continue;
        states_[size_t(i)] = nothing_known;
        work.push_back(size_t(i));
    }

    // Joins regs into the state before address and queues that instruction if anything changed.
    // The neighbour in order_ is tried first, which spares the search for straight code. An
    // address that was not decoded is ignored.
    auto flow_into = [&](size_t from, uint32_t address, const reg_file& regs) {
        const long i = from + 1 < order_.size() && order_[from + 1] == address ? long(from + 1)
                                                                               : index_of(address);
        if (i < 0) return;
        reg_file& state = states_[size_t(i)];
        bool changed = false;
        for (size_t r = 0; r < 16; ++r) {
            const reg_value joined = join(state[r], regs[r]);
            if (!(joined == state[r])) {
                state[r] = joined;
                changed = true;
            }
        }
        if (changed) work.push_back(size_t(i));
    };
    while (!work.empty()) {
        const size_t i = work.back();
        work.pop_back();
        const m68k_insn& insn = *code[i];
        const code_space space = image.space_of(insn.address);
        const insn_flow f = flow_of(insn);
        // A copy, because it is changed below and the flow may lead back to this same instruction.
        reg_file out = after(insn, states_[i]);
        // A long read from the program or system ROM is a constant (a
        // global offset table entry); the bank window may be switched.
        for (reg_value& v : out) {
            const code_space read =
                v.kind == reg_value::long_at ? image.space_of(v.value) : code_space::none;
            if (read == code_space::program || read == code_space::system)
                v = {reg_value::constant, 0, image.longword(v.value), v.across_call};
        }
        const uint32_t next = next_address(insn);
        // State passes only between instructions in the same code space. The target of a call is
        // no branch and gets nothing from the caller.
        if (f.has_target && f.target_is_branch && image.space_of(f.target) == space)
            flow_into(i, f.target, out);
        // The set is sorted by site and then target, so the jumps of this site stand together from
        // this position on.
        for (auto it = jumps.lower_bound({insn.address, 0});
             it != jumps.end() && it->first == insn.address; ++it)
            if (image.space_of(it->second) == space) flow_into(i, it->second, out);
        if (f.falls_through && image.space_of(next) == space) flow_into(i, next, out);
        if (f.next_is_entry && !f.falls_through && image.space_of(next) == space) {
            // This has to follow the flows above, as it changes out in place. What remains known
            // past the call is flagged across_call, and index expressions of the four scratch
            // registers lose their index along with them.
            if (is_call(insn.op)) {
                for (reg_value& v : out) v.across_call = v.kind != reg_value::unknown;
                for (size_t r : {0u, 1u, 8u, 9u}) {
                    out[r] = unknown_value;
                    lose_index(out, r);
                }
            }
            flow_into(i, next, out);
            // Further places where this call may return get the same state as the instruction
            // after it.
            for (auto it = returns.lower_bound({insn.address, 0});
                 it != returns.end() && it->first == insn.address; ++it)
                if (image.space_of(it->second) == space) flow_into(i, it->second, out);
        }
    }
}

// An address that was not decoded, or that no flow reached, gives a file of unknown registers, so
// callers do not meet unset values.
const reg_file& register_tracker::before(uint32_t address) const {
    static const reg_file nothing = [] {
        reg_file regs;
        regs.fill(unknown_value);
        return regs;
    }();
    auto found = std::lower_bound(order_.begin(), order_.end(), address);
    if (found == order_.end() || *found != address) return nothing;
    const reg_file& state = states_[size_t(found - order_.begin())];
    // A state is filled for all sixteen registers at once, so the first one tells whether flow has
    // arrived.
    return state[0].kind == reg_value::unset ? nothing : state;
}
