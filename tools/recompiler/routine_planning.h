// Routine planning: how the followed instructions of one tier are grouped
// into routines, and which of their addresses must be entries.
#pragma once

#include <cstddef>

#include "tools/recompiler/analysis.h"
#include "tools/recompiler/decoded_program.h"

// Groups the translatable instructions of analysis.insns that run on into
// each other or branch to each other within one code space into routines
// of at most max_instructions (cut in address order), adds as entries the
// addresses that code leaves a piece for and the targets of backward
// branches inside a piece, and drops entries without an instruction and
// pieces without an entry. Addresses of certain code (when planning the
// guessing tier) keep the entries they have: a copy of certain code in a
// guessed routine is entered only from that routine's guessed code.
void plan_routines(program_analysis& analysis, const code_image& image, size_t max_instructions,
                   const decoded_program* certain);
