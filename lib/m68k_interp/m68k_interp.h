// A 68000 interpreter and disassembler.
//
// It reaches memory only through the thirteen interp_read_* / interp_write_*
// callbacks declared below, which the host program defines. Addresses handed
// to them are already masked to 24 bits.
#pragma once

#include <cstdint>

enum : uint32_t { interp_cpu_68000 = 1 };

// Register numbers for interp_get_reg / interp_set_reg.
enum interp_reg : int {
    interp_reg_d0 = 0,  // 0-7: D0-D7
    interp_reg_a0 = 8,  // 8-15: A0-A7; 15 is the active stack pointer
    interp_reg_a7 = 15,
    interp_reg_pc = 16,
    interp_reg_sr = 17,  // T<<15 | S<<13 | mask<<8 | X<<4 | N<<3 | Z<<2 | V<<1 | C
    interp_reg_usp = 19,
    interp_reg_isp = 20,
};

void interp_init();
void interp_select_cpu(uint32_t cpu_type);
void interp_set_reg(int reg, uint32_t value);
uint32_t interp_get_reg(void* context, int reg);  // context: null, the current CPU

// Runs at least one instruction and stops at the first instruction boundary
// at which the budget is used up; returns the cycles used (may exceed it).
int32_t interp_execute(int32_t budget);
// Called from inside a memory callback: the running interp_execute returns
// after the current instruction.
void interp_end_slice();
// Called from inside a memory callback: the cycles the running interp_execute
// has used so far, the current instruction's base charge included.
int32_t interp_cycles_used();
// Presents an interrupt level (0-7); taken once when above the mask, then the
// presented level drops to 0. Returns the previously presented level.
uint32_t interp_set_irq(uint32_t level);

int interp_is_stopped();
void interp_clear_stopped();
void interp_set_stopped();

// One line of Motorola-syntax assembly for the instruction at address;
// buffer must hold interp_disasm_size bytes. Returns the instruction length.
constexpr int interp_disasm_size = 128;
uint32_t interp_disassemble(char* buffer, uint32_t address, uint32_t cpu_type);

// ---- memory callbacks, defined by the host program
uint32_t interp_read_8(uint32_t address);
uint32_t interp_read_16(uint32_t address);
uint32_t interp_read_32(uint32_t address);
void interp_write_8(uint32_t address, uint32_t value);
void interp_write_16(uint32_t address, uint32_t value);
void interp_write_32(uint32_t address, uint32_t value);
uint32_t interp_read_imm_16(uint32_t address);
uint32_t interp_read_imm_32(uint32_t address);
uint32_t interp_read_pcrel_8(uint32_t address);
uint32_t interp_read_pcrel_16(uint32_t address);
uint32_t interp_read_pcrel_32(uint32_t address);
uint32_t interp_read_dasm_16(uint32_t address);
uint32_t interp_read_dasm_32(uint32_t address);
