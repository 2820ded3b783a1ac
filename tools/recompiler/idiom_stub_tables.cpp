// Jumps into a run of equal-size stubs at an address plus an index times
// their size.
#include "tools/recompiler/analyser.h"

void stub_tables::jump_through(analyser& a, const reg_value& v, uint32_t disp,
                               const m68k_insn& site) {
    const uint32_t first = v.value + disp;
    const table_index index = index_before(a.program(), a.registers(), site.address, v.index);
    // A stride of 0 or 1 says nothing about the stub size, so the scaling found before the jump is
    // used instead.
    const uint32_t stride = v.stride > 1 ? v.stride : index.scale;
    if (first != 0 && stride > 1)
        a.jump_table({table_kind::stubs, first, 0, index.count, stride}, site);
}

bool stub_fits(const decoded_program& program, uint32_t stub, uint32_t size) {
    uint32_t address = stub;
    while (address < stub + size) {
        const m68k_insn insn = program.decode(address);
        if (insn.op == m68k_op::invalid) return false;
        const insn_flow f = flow_of(insn);
        address = next_address(insn);
        // Calls and traps do not end a stub, as execution may resume after them. A six-byte JMP
        // fits a size of 6 but not 4, where it would run into the next stub.
        if (!f.falls_through && !f.next_is_entry) return address <= stub + size;
    }
    return false;
}
