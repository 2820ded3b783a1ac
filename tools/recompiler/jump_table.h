// Tables that code jumps through: how many entries a bound check before the
// jump allows, and the targets a table holds.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "lib/m68k_interp/m68k_decode.h"
#include "tools/recompiler/decoded_program.h"
#include "tools/recompiler/register_tracker.h"

// How the code before a jump at site indexes its table with the register
// index: the number of entries that a bound check allows (0 when there is
// none), and the factor that shifts and self-additions scale it by. A bound
// check is a compare of the index, or of the memory operand it is loaded
// from just after, with a constant and a conditional branch, or an AND with
// a mask of low bits.
struct table_index {
    uint32_t count = 0;
    uint32_t scale = 1;
};
table_index index_before(const decoded_program& program, const register_tracker& regs,
                         uint32_t site, uint8_t index);

enum class table_kind : uint8_t {
    word_offsets,    // words added to base
    byte_offsets,    // unsigned bytes added to base
    long_pointers,   // absolute longwords
    absolute_words,  // absolute words (addresses below 0x8000)
    branches,        // BRA, BSR or JMP (xxx).L instructions of one size, one after another
    long_offsets,    // longwords added to base
    stubs,           // code of one size each, one after another (stride bytes)
};

struct table_read {
    table_kind kind;
    uint32_t table;       // address of the first entry
    uint32_t base = 0;    // word_offsets, long_offsets: what the entries are added to
    uint32_t count = 0;   // entries allowed by a bound check; 0: unbounded
    uint32_t stride = 0;  // bytes between entries; 0: the size of one entry
};

// The length of a BRA.S, BRA.W, BSR.S, BSR.W or JMP (xxx).L instruction
// that starts with word, or 0 for any other.
uint32_t branch_length(uint16_t word);

// The targets of a table. A bounded table is read to its count, keeping the
// targets that lie in code space. An unbounded one is read while targets
// pass is_plausible, stopping before a position that is_known_code, or that
// a target already read lies at or below, whichever comes first.
std::vector<uint32_t> read_table(const code_image& image, const table_read& read,
                                 const std::function<bool(uint32_t)>& is_plausible,
                                 const std::function<bool(uint32_t)>& is_known_code);
