// What each 68000 operation does, one row per m68k_op: how it passes control
// on, which condition codes it reads and writes, how it uses its operands,
// the stack and memory, and which family of translated code it belongs to.
// A new instruction form is a row here plus its semantics in m68k_ops.h.
#pragma once

#include <cstdint>

#include "lib/m68k_interp/m68k_decode.h"

// Condition code sets as bit masks.
enum : uint8_t {
    flag_bit_c = 1,
    flag_bit_v = 2,
    flag_bit_z = 4,
    flag_bit_n = 8,
    flag_bit_x = 16,
    flags_nzvc = 15,
    flags_all = 31,
};

// How an operation passes control on.
enum class m68k_flow : uint8_t {
    next,       // to the next instruction
    resumable,  // to the next; the exception it may raise returns there too (CHK, DIVU, DIVS)
    branch,     // Bcc, DBcc: to the target or to the next
    jump,       // BRA: to the target
    call,       // BSR: calls the target, which returns to the next
    jump_ea,    // JMP: to the operand's address
    call_ea,    // JSR: calls the operand's address
    ret,        // RTS, RTE, RTR: to an address taken from the stack
    trap,       // TRAP: an exception whose handler returns to the next
    trapv,      // TRAPV: an exception when V is set; the translator leaves it alone
    sr_write,   // STOP and the writes of SR: goes on at the next in another mode
    exception,  // ILLEGAL, line A, line F: an exception raised at the word itself
    invalid,    // no instruction: an illegal-instruction exception
};

// How an operation uses an operand.
enum class m68k_access : uint8_t { none, read, write, modify };

// Where the operands' forms change the row's condition codes.
enum class m68k_flag_form : uint8_t {
    fixed,      // as the row says
    condition,  // Bcc, DBcc, Scc: read what the condition tests
    quick,      // ADDQ, SUBQ: none to an address register
    shift,      // a count from a register may be 0: X is then kept
};

// The translator's code for each family of operations.
enum class m68k_family : uint8_t {
    exception_or_sr,
    control_flow,
    move,
    movem,
    movep,
    arithmetic,
    multiply_divide,
    unary,
    bit_operation,
    shift,
};

struct m68k_op_row {
    m68k_op op;
    m68k_flow flow;
    uint8_t flags_read;     // read by every form
    uint8_t flags_written;  // set by every form, whatever they held
    uint8_t flags_changed;  // changed by some form or outcome (written included)
    m68k_flag_form flag_form;
    m68k_access src;    // the source operand (or the only one)
    m68k_access dst;    // the destination operand
    bool stack;         // pushes or pops through A7 (exception entry aside)
    bool address_only;  // its operand's address is formed, not read (LEA, PEA, JMP, JSR)
    m68k_family family;
    const char* ops;  // its function in m68k_ops.h, where it has one of its own
    uint8_t vector;   // the exception it always raises (TRAP: plus its number); 0 none
};

const m68k_op_row& m68k_row(m68k_op op);

// The flags read by a condition code's test (Bcc, DBcc, Scc).
uint8_t m68k_condition_flags(int cond);

// The condition codes of one decoded instruction, the forms applied.
struct m68k_flag_use {
    uint8_t read;
    uint8_t written;
    uint8_t changed;
};
m68k_flag_use m68k_flags_of(const m68k_insn& insn);

// True when execution can go on at the next instruction after insn's own
// effect (Bcc and DBcc when not taken).
bool m68k_runs_on(m68k_flow flow);
// True when control never goes on inside a translated routine: it leaves
// for another place than the next instruction or a constant branch target.
bool m68k_leaves(m68k_flow flow);

// An operand mode that names memory.
inline bool m68k_is_memory(m68k_ea mode) {
    return mode != m68k_ea::none && mode != m68k_ea::dreg && mode != m68k_ea::areg &&
           mode != m68k_ea::imm;
}

// True when the instruction reads or writes memory, the stack included.
bool m68k_accesses_memory(const m68k_insn& insn);
