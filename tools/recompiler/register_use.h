// Which data and address registers an instruction reads and writes, from
// its decoded operands: the operands themselves, the registers that form
// their addresses, index registers, MOVEM lists, and A7 for the stack.
#pragma once

#include <cstdint>

#include "lib/m68k_interp/m68k_decode.h"

// Register sets as bit masks: bit n is D n for 0-7 and A(n - 8) for 8-15.
struct register_use {
    uint16_t reads = 0;
    uint16_t writes = 0;  // a byte or word written to Dn also reads it
};

register_use register_use_of(const m68k_insn& insn);
