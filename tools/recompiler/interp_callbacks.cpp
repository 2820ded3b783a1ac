// The translator links the interpreter only for its cycle table; nothing is
// ever executed, so its memory reads answer all ones and writes are dropped.
#include "lib/m68k_interp/m68k_interp.h"

uint32_t interp_read_8(uint32_t) { return 0xFF; }
uint32_t interp_read_16(uint32_t) { return 0xFFFF; }
uint32_t interp_read_32(uint32_t) { return 0xFFFFFFFF; }
void interp_write_8(uint32_t, uint32_t) {}
void interp_write_16(uint32_t, uint32_t) {}
void interp_write_32(uint32_t, uint32_t) {}
uint32_t interp_read_imm_16(uint32_t) { return 0xFFFF; }
uint32_t interp_read_imm_32(uint32_t) { return 0xFFFFFFFF; }
uint32_t interp_read_pcrel_8(uint32_t) { return 0xFF; }
uint32_t interp_read_pcrel_16(uint32_t) { return 0xFFFF; }
uint32_t interp_read_pcrel_32(uint32_t) { return 0xFFFFFFFF; }
uint32_t interp_read_dasm_16(uint32_t) { return 0xFFFF; }
uint32_t interp_read_dasm_32(uint32_t) { return 0xFFFFFFFF; }
