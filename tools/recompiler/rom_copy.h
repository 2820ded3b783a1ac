// Loops that copy a block of ROM to work RAM (initialised data at start-up).
#pragma once

#include <cstdint>

#include "lib/m68k_interp/m68k_decode.h"
#include "tools/recompiler/decoded_program.h"
#include "tools/recompiler/register_tracker.h"

struct rom_copy {
    uint32_t source;  // ROM address of the first byte copied
    uint32_t length;  // bytes
};

// The block that move copies when it is a MOVE (An)+,(Am)+ whose source
// starts at a program or system ROM address and whose destination starts
// in work RAM. The length comes from the compare of either address with
// the end that closes the loop, or from the DBcc counter that the loop
// starts with; without them, the room in work RAM from the destination.
bool rom_copy_of(const decoded_program& program, const register_tracker& regs,
                 const m68k_insn& move, rom_copy& copy);
