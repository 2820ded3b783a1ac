// Routine planning: how the followed instructions of one tier are grouped
// into routines, and which of their addresses must be entries.
#pragma once

#include <cstddef>

#include "tools/recompiler/analysis.h"

// Groups the translatable instructions of analysis.insns that run on into
// each other or branch to each other within one code space into routines
// of at most max_instructions (cut in address order), adds as entries the
// addresses that code leaves a piece for and the targets of backward
// branches inside a piece, and drops entries without an instruction and
// pieces without an entry. When planning the guessing tier, certain is the
// planned certain tier: an address that is an entry of certain code stays
// one of certain code only, and one of its instructions that a guessed
// piece leaves for (or branches back to) without being such an entry
// becomes an entry of the guessed piece that holds its copy. Only such
// places are added: a wrong guess never changes a certain routine.
void plan_routines(program_analysis& analysis, const code_image& image, size_t max_instructions,
                   const program_analysis* certain);
