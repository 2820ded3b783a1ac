// Discovery: the worklist that follows code from entries, and the certain
// and guessing tiers. What the code computes rather than names is found
// by the idioms of idioms.h, which read the followed code and hand back
// addresses through candidate().
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "tools/recompiler/analysis.h"
#include "tools/recompiler/decoded_program.h"
#include "tools/recompiler/idioms.h"
#include "tools/recompiler/jump_table.h"
#include "tools/recompiler/register_tracker.h"

// Decoded code of one tier: the code followed from certain entries, or the
// code followed from guesses. Guessed code that runs into certain code goes
// on in a copy of it, so that it neither leaves for the interpreter nor
// adds entries to certain routines; where it leaves the copy for a place
// that no certain routine is entered at, the copy is entered there.
class analyser {
public:
    // known: calls through registers whose callees an earlier run found.
    analyser(const code_image& image, const analysis_options& options,
             const decoded_program* certain = nullptr, register_calls known = {});

    // Calls through registers found to read their return address that
    // were followed as plain calls.
    const register_calls& found_register_calls() const { return idioms_.calls.found(); }

    // Certain tier: an entry. Guessing tier: a candidate, kept when it
    // decodes as code.
    void seed(uint32_t address, entry_source source) { candidate(address, source, true); }
    // Certain tier: a guess made beforehand.
    void guess(uint32_t address, entry_source source) { candidate(address, source, false); }

    // Follows code until nothing new is found.
    void discover();

    const decoded_program& program() const { return program_; }
    const std::vector<entry_seed>& guesses() const { return guesses_; }

    // A guess that names an instruction of certain code is no guess: code
    // jumps there through data, so it becomes an entry.
    bool adopt(const entry_seed& guess);

    // Plans the routines and hands the tier's code on. The guessing tier
    // is planned after the certain one, which it is given.
    program_analysis plan(const program_analysis* certain = nullptr);

    // What the idioms use.

    const code_image& image() const { return program_.image(); }
    // The registers of the current pass over the followed code, and those
    // before one of its instructions.
    const register_tracker& registers() const { return *registers_; }
    const reg_file& before(const m68k_insn& insn) const { return registers_->before(insn.address); }

    // An address that code computes. Certain ones become entries of the
    // certain tier; the rest wait for the guessing tier, which keeps those
    // that decode as code. opens: the entry is reached other than by a jump
    // that the register tracker follows.
    void candidate(uint32_t address, entry_source source, bool certain, bool opens = true);
    // A jump at site to a target of known value: the registers of the jump
    // go on at the target.
    void known_jump(uint32_t site, uint32_t target) { known_jumps_.emplace(site, target); }
    // A table that the code at site jumps or calls through: certain with a
    // bound (or made of branch instructions), guessed without one. The
    // targets of a certain table that site jumps through go on with the
    // registers the jump leaves.
    void jump_table(const table_read& read, const m68k_insn& site, bool certain = false);
    // A jump or call at site to the value v plus disp, handed to the idiom
    // that owns v's kind.
    void jump_through(const reg_value& v, uint32_t disp, const m68k_insn& site);
    // Where code goes on after a call or an exception that returns: an
    // entry, but guessed code goes on only where code follows.
    void return_to(uint32_t next, entry_source source);
    // A thread that a walk of that kind reads from start.
    void read_thread_at(uint32_t start, const thread_walk& walk);

    bool is_known_code(uint32_t address) const {
        return program_.has(address) || is_certain_code(address);
    }
    // Code that could be run: a straight run of valid instructions (up to a
    // jump, a return, code already known or a length that data rarely
    // reaches) within one code space.
    bool plausible_code(uint32_t address) const;
    // A long that names code rather than being code: the code field of an
    // indirectly threaded word.
    bool code_field(uint32_t address) const;

private:
    decoded_program program_;  // until plan() hands its instructions on
    analysis_options options_;
    const decoded_program* certain_;  // set in the guessing tier
    program_analysis result_;
    std::vector<uint32_t> work_;
    std::map<uint32_t, entry_source> sources_;
    std::vector<entry_seed> guesses_;
    std::map<uint32_t, size_t> guess_index_;      // into guesses_
    mutable std::map<uint32_t, uint32_t> skips_;  // handler_skip by vector
    // Jumps whose registers go on at their target (site, target): through
    // certain tables, and to known targets. Entries reached other than by
    // such a jump start with nothing known of the registers.
    std::set<std::pair<uint32_t, uint32_t>> jumps_;
    std::set<std::pair<uint32_t, uint32_t>> known_jumps_;
    std::set<uint32_t> open_;
    const register_tracker* registers_ = nullptr;
    discovery_idioms idioms_;

    uint32_t skip_of(const m68k_insn& insn) const;
    bool is_certain_code(uint32_t address) const { return certain_ && certain_->has(address); }
    void add_entry(uint32_t address, entry_source source, bool opens = true);
    void add_code(uint32_t address);
    static void note_source(entry_source& noted, entry_source source);
    bool ends_before(const m68k_insn& insn, unsigned repeats) const;
    void follow(uint32_t address);
    void find_computed_targets();
};

// A value pushed just before an RTS is where the RTS goes.
bool pushed_for_return(const decoded_program& program, const m68k_insn& insn);
