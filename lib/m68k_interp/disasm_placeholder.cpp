// Stand-in disassembler for builds without the real one: shows the word.
#include <cstdio>

#include "lib/m68k_interp/m68k_interp.h"

uint32_t interp_disassemble(char* buffer, uint32_t address, uint32_t cpu_type) {
    (void)cpu_type;
    uint32_t word = interp_read_dasm_16(address & 0xFFFFFE) & 0xFFFF;
    std::snprintf(buffer, interp_disasm_size, "dc.w $%04X", word);
    return 2;
}
