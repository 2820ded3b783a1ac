// Jumps and calls through tables indexed by a register.
#include "tools/recompiler/analyser.h"

namespace {

// Bytes between the entries of a table: as the code computes the index,
// or as the scaling just before the jump says.
uint32_t stride_of(const reg_value& v, const table_index& index) {
    return v.stride ? v.stride : index.scale;
}

}  // namespace

// A jump whose target flow_of() already gives is not looked up here. A pushed value is passed on
// with displacement 0, since RTS goes to exactly the long it pops.
void jump_tables::instruction(analyser& a, const m68k_insn& insn) {
    if ((insn.op == m68k_op::jmp || insn.op == m68k_op::jsr) && !flow_of(insn).has_target)
        indirect_jump(a, insn);
    else if (pushed_for_return(a.program(), insn))
        a.jump_through(register_tracker::moved(insn, a.before(insn)), 0, insn);
}

void jump_tables::indirect_jump(analyser& a, const m68k_insn& insn) {
    const m68k_operand& op = insn.src;
    const reg_file& before = a.before(insn);
    if (op.mode == m68k_ea::ind || op.mode == m68k_ea::disp) {
        a.jump_through(before[size_t(8 + op.reg)], op.mode == m68k_ea::disp ? uint32_t(op.disp) : 0,
                       insn);
        return;
    }
    // From here the target is a base plus an index register. The base must be a constant: the
    // operand's own value for PC-relative modes, else a known address register plus the
    // displacement, which may be negative and wraps correctly in unsigned arithmetic.
    if (op.mode != m68k_ea::index && op.mode != m68k_ea::pc_index) return;
    uint32_t base = op.value;
    if (op.mode == m68k_ea::index) {
        const reg_value v = before[size_t(8 + op.reg)];
        if (v.kind != reg_value::constant) return;
        base = v.value + uint32_t(op.disp);
    }
    const reg_value offset = before[op.index_reg];
    if (offset.kind == reg_value::word_table || offset.kind == reg_value::byte_table) {
        // The jump's index register now holds an entry read from the table, so the bounds are
        // sought for offset.index, the register that selected the entry.
        const table_index index =
            index_before(a.program(), a.registers(), insn.address, offset.index);
        a.jump_table({offset.kind == reg_value::word_table ? table_kind::word_offsets
                                                           : table_kind::byte_offsets,
                      offset.value, base, index.count, stride_of(offset, index)},
                     insn);
    } else if (offset.kind == reg_value::long_table && op.index_long) {
        // Long entries are taken only with a long index, as a word index would use just their low
        // half.
        const table_index index =
            index_before(a.program(), a.registers(), insn.address, offset.index);
        // The code may have added a base to the entry before the jump adds its own: 0x2000 here
        // and 0x10 there give 0x2010.
        a.jump_table({table_kind::long_offsets, offset.value, base + offset.base, index.count,
                      stride_of(offset, index)},
                     insn);
    } else if (branch_length(a.image().word(base))) {
        // Here the register itself selects a branch in the code at base, so its own bounds are
        // sought.
        const table_index index =
            index_before(a.program(), a.registers(), insn.address, op.index_reg);
        a.jump_table({table_kind::branches, base, 0, index.count}, insn, true);
    } else if (offset.kind == reg_value::indexed) {
        a.jump_through(offset, base, insn);
    } else {
        // Nothing is known of the register, so it is taken as a plain index. Stride 1 makes
        // stub_tables::jump_through() use the scale that index_before() finds, and give up if that
        // is no more than 1 either.
        reg_value times_one{reg_value::indexed, op.index_reg};
        times_one.stride = 1;
        a.jump_through(times_one, base, insn);
    }
}

void jump_tables::jump_through(analyser& a, const reg_value& v, const m68k_insn& site) {
    const table_index index = index_before(a.program(), a.registers(), site.address, v.index);
    // Anything but long_table is treated as a table of words, so byte tables must not be passed
    // in.
    const bool longs = v.kind == reg_value::long_table;
    // Entries added to a base: offsets from it; else addresses.
    const table_kind kind = v.base
                                ? (longs ? table_kind::long_offsets : table_kind::word_offsets)
                                : (longs ? table_kind::long_pointers : table_kind::absolute_words);
    a.jump_table({kind, v.value, v.base, index.count, stride_of(v, index)}, site);
}
