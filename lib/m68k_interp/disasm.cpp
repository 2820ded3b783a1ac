// interp_disassemble: the decoder and formatter over the disassembler's
// memory callbacks.
#include "lib/m68k_interp/m68k_decode.h"
#include "lib/m68k_interp/m68k_interp.h"

namespace {
uint16_t dasm_fetch(const void*, uint32_t address) {
    return uint16_t(interp_read_dasm_16(address & 0xFFFFFF));
}
}  // namespace

uint32_t interp_disassemble(char* buffer, uint32_t address, uint32_t) {
    m68k_insn insn;
    m68k_decode(address & 0xFFFFFF, dasm_fetch, nullptr, &insn);
    m68k_format(&insn, buffer, interp_disasm_size);
    return insn.length;
}
