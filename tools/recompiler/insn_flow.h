// How each decoded instruction passes control on, as the analysis follows
// code: read from the operation's row of the instruction table.
#pragma once

#include <cstdint>

#include "lib/m68k_interp/m68k_isa.h"

struct insn_flow {
    bool falls_through;     // execution may continue at the next instruction
    bool has_target;        // a constant branch or jump target
    bool target_is_call;    // BSR/JSR: the target is entered by a call
    bool target_is_branch;  // BRA/Bcc/DBcc: may be a jump inside the routine
    bool next_is_entry;     // the executor resumes at the next instruction
    bool translatable;      // false: left to the interpreter
    uint32_t target;
};
insn_flow flow_of(const m68k_insn& insn);

// TRAP, TRAPV, CHK, DIVU, DIVS: an exception handler may return to the
// next instruction.
bool is_resume_point_of(m68k_op op);

// ILLEGAL, line A, line F: words that raise an exception on purpose.
bool is_exception_word(m68k_op op);

// The vector of TRAP, ILLEGAL, line A or line F; 0 for other instructions.
uint32_t vector_of(const m68k_insn& insn);
