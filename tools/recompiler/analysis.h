// The translator's first phase: which addresses are entry points, which
// instructions are reachable from them by recursive descent, and how those
// instructions are grouped into routines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "lib/m68k_interp/m68k_decode.h"
#include "tools/recompiler/code_image.h"
#include "tools/recompiler/insn_flow.h"

// One routine: a set of instructions of one address space, entered at any
// of its entry addresses.
struct routine_plan {
    std::vector<uint32_t> entries;  // ascending
    std::vector<uint32_t> code;     // instruction addresses, ascending
};

// How an entry address was found.
enum class entry_source : uint8_t {
    vector,            // an exception vector
    header,            // the cartridge header's jumps
    system_table,      // the system ROM's jump table
    constant_target,   // a constant call, jump or branch target, a return address
    tracked_register,  // a jump or call through a register of known value, PEA
    jump_table,        // an entry of a table that code jumps through
    data_pointer,      // a code address that code stores or keeps in a table
    resume_point,      // where an exception handler returns to
    miss_file,         // found by running
};
constexpr size_t entry_source_count = 9;
extern const char* const entry_source_names[entry_source_count];

struct entry_seed {
    uint32_t address;
    entry_source source;
};

struct program_analysis {
    std::map<uint32_t, m68k_insn> insns;         // every decoded instruction
    std::set<uint32_t> entries;                  // every entry address
    std::map<uint32_t, entry_source> source_of;  // for every entry
    std::set<uint32_t> guessed;                  // entries of code found only by guessing
    std::vector<routine_plan> routines;
};

struct analysis_options {
    // Routines are split into pieces of at most this many instructions:
    // the compiler's cost grows faster than the routine on larger ones.
    size_t max_routine_instructions = 250;
};

// Entry addresses that the ROMs themselves name: the exception vectors of
// the system ROM and of the cartridge, the cartridge header's jumps at
// 0x122, 0x128, 0x12E and 0x134, and the system ROM's table of JMP (xxx).L
// instructions from 0xC00402.
std::vector<entry_seed> rom_entry_points(const code_image& image);

// Follows code from the seeds (plus whatever they lead to) and plans the
// routines. Code is first followed from the seeds and from what the code
// itself computes: constant targets, registers of known value, bounded jump
// tables, resume points. Addresses that only look like code (pointers kept
// as data, tables read without a bound) are guessed: followed afterwards,
// kept when they decode as code, and planned apart (with copies of the
// certain code they run into, entered where the guesses leave them or loop
// back to them if no certain routine is entered there), so that a wrong
// guess adds routines that are never run but changes none of the others.
// Zero-filled or erased ROM is decoded no further than its first
// instruction; guessed code also stops before fill, filler words, a branch
// to an odd address and long runs of one instruction, and goes on after a
// call only where code follows. Addresses found by running (miss_file
// seeds) add entries and lose none of those found without them.
program_analysis analyse(const code_image& image, const std::vector<entry_seed>& seeds,
                         const analysis_options& options);
// The same with addresses found by running (miss files).
program_analysis analyse(const code_image& image, const std::vector<uint32_t>& seeds,
                         const analysis_options& options);

// "vectors 12, header 4, ..." : the number of entries found each way.
std::string entry_source_summary(const program_analysis& analysis);

// The address of the instruction after insn.
inline uint32_t next_address(const m68k_insn& insn) { return insn.address + insn.length; }
