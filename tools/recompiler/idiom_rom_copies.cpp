// Code addresses in the data that start-up code copies from ROM to work RAM.
#include "tools/recompiler/analyser.h"
#include "tools/recompiler/rom_copy.h"

void rom_copies::instruction(analyser& a, const m68k_insn& insn) {
    if (insn.op != m68k_op::move && insn.op != m68k_op::movea) return;
    rom_copy copy;
    if (!rom_copy_of(a.program(), a.registers(), insn, copy)) return;
    const code_image& image = a.image();
    const code_space space = image.space_of(copy.source);
    // The sum is kept in 64 bits so that a copy ending at the top of the address range does not
    // wrap to a small end.
    const uint64_t end = uint64_t(copy.source) + copy.length;
    // Longs may start at any even address, so they overlap: 6 bytes from 0x1000 give longs at
    // 0x1000 and 0x1002.
    for (uint32_t position = copy.source & ~1u;
         position + 4 <= end && image.space_of(position + 3) == space; position += 2) {
        const uint32_t target = image.longword(position);
        if (a.program().is_code_address(target))
            a.candidate(target, entry_source::data_pointer, false);
    }
}
