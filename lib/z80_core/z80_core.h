// A Z80 instruction-set interpreter: one state record, memory and port
// callbacks, one instruction per step with exact T-state counts, every
// documented and undocumented opcode, interrupt modes 0 to 2 and the NMI.
#pragma once

#include <cstdint>

struct z80_state;

// Memory callbacks receive the record's user pointer; port callbacks receive
// the record itself (so they can look at PC, A and B) and the low byte of the
// port address. During a callback the counter holds the instruction's start.
using z80_mem_read_fn = uint8_t (*)(void* user, uint16_t address);
using z80_mem_write_fn = void (*)(void* user, uint16_t address, uint8_t value);
using z80_port_in_fn = uint8_t (*)(z80_state* z, uint8_t port);
using z80_port_out_fn = void (*)(z80_state* z, uint8_t port, uint8_t value);

struct z80_state {
    z80_mem_read_fn mem_read;
    z80_mem_write_fn mem_write;
    z80_port_in_fn port_in;
    z80_port_out_fn port_out;
    void* user;

    uint64_t cycles;  // T-states since the last reset

    uint16_t pc, sp;
    uint16_t wz;  // the hidden address latch (shows in flag bits 3 and 5)
    uint8_t a, f, b, c, d, e, h, l;
    uint8_t ixh, ixl, iyh, iyl;
    uint8_t a_alt, f_alt, b_alt, c_alt, d_alt, e_alt, h_alt, l_alt;
    uint8_t i, r;
    uint8_t im;  // 0, 1 or 2
    uint8_t iff1, iff2;
    uint8_t halted;         // executing HALT: each step counts a NOP
    uint8_t after_ei;       // the last instruction was EI: no INT after this step
    uint8_t after_ld_a_ir;  // the last instruction was LD A,I or LD A,R
    uint8_t q;              // F when the last instruction wrote the flags, else 0
    uint8_t flags_written;  // scratch for q while an instruction runs

    uint8_t int_pending;  // level of the INT line, written by the owner
    uint8_t nmi_pending;  // a latched NMI, taken after the current instruction
    uint8_t r_used;       // set by LD A,R and LD R,A; cleared by reset and by an owner
                          // that watches a stretch of code for them

    // Reads through a page table: page a >> 11 (2 KB) points at the bytes of
    // addresses a & ~0x7FF on; a null page goes to mem_read. Filled by the
    // owner, cleared by reset.
    const uint8_t* read_pages[32];
    // z80_run steps while the counter is below this; a callback may lower it
    // to end the run after the current instruction. 0 outside z80_run.
    uint64_t run_limit;
};

// Reset: PC 0, interrupts disabled, mode 0, nothing pending, counter 0. Also
// clears the callbacks and the user pointer, which the caller stores after.
void z80_reset_state(z80_state* z);

// Runs one instruction (a halted CPU counts 4 T-states), then takes a latched
// NMI or, with INT pending and interrupts enabled, a maskable interrupt.
void z80_step_one(z80_state* z);

// Runs steps while the counter is below `until`, the INT line held at its
// level on entry (a taken interrupt does not lower it). A halted CPU that
// nothing can wake runs its remaining steps at once, and so does a run of
// NOPs in mapped pages when no interrupt or NMI would be taken.
void z80_run(z80_state* z, uint64_t until);

// Latches an NMI; it is taken at the end of the next step.
void z80_raise_nmi(z80_state* z);

// Runs `steps` steps of a halted CPU at once: the same as that many calls of
// z80_step_one, for a caller that knows no interrupt or NMI will be taken
// before the last of them.
void z80_run_halted(z80_state* z, uint64_t steps);

// Every register, latch and pending line equal but R and the counter.
bool z80_same_registers(const z80_state* x, const z80_state* y);

// Register pairs, for callers and tests.
inline uint16_t z80_bc(const z80_state* z) { return uint16_t(z->b << 8 | z->c); }
inline uint16_t z80_de(const z80_state* z) { return uint16_t(z->d << 8 | z->e); }
inline uint16_t z80_hl(const z80_state* z) { return uint16_t(z->h << 8 | z->l); }
inline uint16_t z80_ix(const z80_state* z) { return uint16_t(z->ixh << 8 | z->ixl); }
inline uint16_t z80_iy(const z80_state* z) { return uint16_t(z->iyh << 8 | z->iyl); }
