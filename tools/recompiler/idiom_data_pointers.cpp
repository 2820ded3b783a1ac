// Code addresses kept as data: stored to memory, read from ROM, or in
// tables of pointers.
#include <algorithm>

#include "tools/recompiler/analyser.h"

void data_pointers::instruction(analyser& a, const m68k_insn& insn) {
    const m68k_ea to = insn.dst.mode;
    const m68k_ea from = insn.src.mode;
    if (insn.op == m68k_op::lea) {
        // A table of pointers that the code refers to.
        if (from == m68k_ea::abs_l || from == m68k_ea::pc_disp) pointer_table(a, insn.src.value);
        return;
    }
    // A table's address added to a scaled index: records of a size that is
    // no power of two, whose address the code may keep in memory, and whose
    // pointer need not be their first field.
    if (insn.op == m68k_op::addi || insn.op == m68k_op::add || insn.op == m68k_op::adda) {
        if (insn.size != 4 || from != m68k_ea::imm || (to != m68k_ea::dreg && to != m68k_ea::areg))
            return;
        const size_t reg = size_t(to == m68k_ea::areg ? 8 + insn.dst.reg : insn.dst.reg);
        if (a.before(insn)[reg].kind == reg_value::indexed)
            pointer_table(a, insn.src.value, cell_scan::max_gap);
        return;
    }
    if ((insn.op != m68k_op::move && insn.op != m68k_op::movea) || insn.size != 4) return;
    const code_image& image = a.image();
    const reg_file& before = a.before(insn);
    uint32_t read_from;
    if (register_tracker::address_of(insn.src, before, read_from) &&
        (image.space_of(read_from) == code_space::program ||
         image.space_of(read_from) == code_space::system))
        a.candidate(image.longword(read_from), entry_source::data_pointer, false);
    // An immediate code address, stored or kept in a register.
    if (from == m68k_ea::imm) a.candidate(insn.src.value, entry_source::data_pointer, false);
    if (to != m68k_ea::dreg && to != m68k_ea::areg) {
        if (from == m68k_ea::dreg || from == m68k_ea::areg) {
            const reg_value v =
                before[size_t(from == m68k_ea::areg ? 8 + insn.src.reg : insn.src.reg)];
            if (v.kind == reg_value::constant)
                a.candidate(v.value, entry_source::data_pointer, false);
        }
    }
    // A table of pointers named by its address.
    if (from == m68k_ea::imm || from == m68k_ea::abs_l || from == m68k_ea::pc_disp)
        pointer_table(a, insn.src.value);
    if (to == m68k_ea::areg)
        return;  // a pointer to call: a jump table if the code jumps through it
    if (from == m68k_ea::pc_index) pointer_table(a, insn.src.value);
    if (from == m68k_ea::index && before[size_t(8 + insn.src.reg)].kind == reg_value::constant)
        pointer_table(a, before[size_t(8 + insn.src.reg)].value + uint32_t(insn.src.disp));
}

// A table of pointers named by its address, whose records may mix pointers
// with operands of any size (a script of handlers, initial data): longs at
// every even place past the last pointer are read while one that names code
// space follows within a few words of the last (the first within lead bytes
// of the table), up to known code or the lowest target; those that decode
// as code are guessed.
void data_pointers::pointer_table(analyser& a, uint32_t table, uint32_t lead) {
    uint32_t lowest = UINT32_MAX;
    cell_scan scan(a.image(), table, 4,
                   [&](uint32_t position) { return a.is_known_code(position); }, lead);
    while (scan.next() && scan.position() < lowest) {
        const uint32_t target = a.image().longword(scan.position());
        if (!a.program().is_code_address(target)) continue;
        scan.found();
        if (a.plausible_code(target) && !a.code_field(target)) {
            a.candidate(target, entry_source::data_pointer, false);
            if (target > table) lowest = std::min(lowest, target);
            scan.skip(2);  // the next field follows the pointer
        }
    }
}
