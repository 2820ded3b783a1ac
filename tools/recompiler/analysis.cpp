#include "tools/recompiler/analysis.h"

#include "tools/recompiler/analyser.h"
#include "tools/recompiler/routine_planning.h"

#include <algorithm>
#include <optional>
#include <set>

const char* const entry_source_names[entry_source_count] = {
    "vectors",     "header",        "system table",  "constant targets", "tracked registers",
    "jump tables", "data pointers", "resume points", "miss files",
};

namespace {

// How far past the stacked PC a handler returns: k when the path from its
// start (falling through conditional branches, taking BRA) ends in ADDQ.L or
// ADDI.L #k,2(A7); RTE, else 0.
uint32_t handler_skip(const decoded_program& program, uint32_t handler) {
    for (int count = 0; count < 64 && program.is_code_address(handler); ++count) {
        const m68k_insn insn = program.decode(handler);
        const bool adds = (insn.op == m68k_op::addq || insn.op == m68k_op::addi) && insn.size == 4;
        if (adds && insn.dst.mode == m68k_ea::disp && insn.dst.reg == 7 && insn.dst.disp == 2 &&
            program.decode(next_address(insn)).op == m68k_op::rte)
            return insn.src.value;
        if (insn.op == m68k_op::bra) {
            handler = insn.target;
            continue;
        }
        if (!flow_of(insn).falls_through) return 0;
        handler = next_address(insn);
    }
    return 0;
}

// Zero-filled or erased ROM: an instruction made only of 0x0000 words or
// only of 0xFFFF words.
bool is_fill(const code_image& image, const m68k_insn& insn) {
    const uint16_t first = image.word(insn.address);
    if (first != 0x0000 && first != 0xFFFF) return false;
    for (uint32_t offset = 2; offset < insn.length; offset += 2)
        if (image.word(insn.address + offset) != first) return false;
    return true;
}

// True when a and b are made of the same words.
bool same_words(const code_image& image, const m68k_insn& a, const m68k_insn& b) {
    if (a.length != b.length) return false;
    for (uint32_t offset = 0; offset < a.length; offset += 2)
        if (image.word(a.address + offset) != image.word(b.address + offset)) return false;
    return true;
}

// A branch, call or jump to an odd constant address, which no code makes.
bool has_odd_target(const m68k_insn& insn) {
    const insn_flow f = flow_of(insn);
    return f.has_target && (f.target & 1);
}

// Guessed code ends before this many equal instructions in a row.
constexpr unsigned max_guessed_repeats = 64;

}  // namespace

bool pushed_for_return(const decoded_program& program, const m68k_insn& insn) {
    return (insn.op == m68k_op::move || insn.op == m68k_op::movea) && insn.size == 4 &&
           insn.dst.mode == m68k_ea::predec && insn.dst.reg == 7 &&
           program.decode(next_address(insn)).op == m68k_op::rts;
}

analyser::analyser(const code_image& image, const analysis_options& options,
                   const decoded_program* certain, register_calls known)
    : program_(image), options_(options), certain_(certain), idioms_(image, std::move(known)) {}

void analyser::discover() {
    do {
        while (!work_.empty()) {
            uint32_t address = work_.back();
            work_.pop_back();
            follow(address);
        }
        find_computed_targets();
    } while (!work_.empty());
}

bool analyser::adopt(const entry_seed& guess) {
    if (!program_.has(guess.address)) return false;
    if (result_.entries.insert(guess.address).second) sources_.emplace(guess.address, guess.source);
    return true;
}

program_analysis analyser::plan(const program_analysis* certain) {
    result_.insns = program_.release();
    plan_routines(result_, image(), options_.max_routine_instructions, certain);
    for (uint32_t entry : result_.entries) {
        auto found = sources_.find(entry);
        result_.source_of[entry] =
            found != sources_.end() ? found->second : entry_source::constant_target;
    }
    if (certain_) result_.guessed = result_.entries;
    return std::move(result_);
}

// Where the handler of the exception that insn raises returns, past the
// stacked PC.
uint32_t analyser::skip_of(const m68k_insn& insn) const {
    const uint32_t vector = vector_of(insn);
    auto [it, added] = skips_.emplace(vector, 0);
    if (added && vector) it->second = handler_skip(program_, image().cartridge_vector(vector));
    return it->second;
}

void analyser::add_entry(uint32_t address, entry_source source, bool opens) {
    if (!program_.is_code_address(address) || is_certain_code(address)) return;
    if (opens) open_.insert(address);
    if (auto [it, added] = sources_.emplace(address, source); !added)
        note_source(it->second, source);
    if (result_.entries.insert(address).second) work_.push_back(address);
}

inline void analyser::add_code(uint32_t address) {
    if (program_.is_code_address(address) && !program_.has(address)) work_.push_back(address);
}

// The first way an address was found counts, except that any other way
// says more than a table's address does.
void analyser::note_source(entry_source& noted, entry_source source) {
    if (noted == entry_source::data_pointer) noted = source;
}

void analyser::candidate(uint32_t address, entry_source source, bool certain, bool opens) {
    if (certain_) {
        if (plausible_code(address)) add_entry(address, source, opens);
    } else if (certain) {
        add_entry(address, source, opens);
    } else if (program_.is_code_address(address)) {
        auto [it, added] = guess_index_.emplace(address, guesses_.size());
        if (added) guesses_.push_back({address, source});
        note_source(guesses_[it->second].source, source);
    }
}

bool analyser::plausible_code(uint32_t address) const {
    if (!program_.is_code_address(address) || program_.inside_instruction(address) ||
        (certain_ && certain_->inside_instruction(address)))
        return false;
    const code_space space = image().space_of(address);
    for (int count = 0; count < 64; ++count) {
        if (is_known_code(address)) return true;
        const m68k_insn insn = program_.decode(address);
        // ORI.B #0,D0 is what zero-filled ROM decodes as. An exception
        // word counts when its handler returns past it, but not in erased
        // ROM nor as the first of a run of one word (filler).
        const uint32_t skip = is_exception_word(insn.op) ? skip_of(insn) : 0;
        if (insn.op == m68k_op::invalid || (is_exception_word(insn.op) && !skip) ||
            insn.opcode == 0 || is_fill(image(), insn) || has_odd_target(insn) ||
            (count == 0 && skip && image().word(address + skip) == insn.opcode))
            return false;
        const insn_flow f = flow_of(insn);
        if (!f.falls_through && !skip) return true;
        address = skip ? address + skip : next_address(insn);
        if (image().space_of(address) != space) return false;
    }
    return true;
}

bool analyser::code_field(uint32_t address) const {
    const uint32_t code = image().longword(address);
    return code != address && program_.is_code_address(code) && plausible_code(code);
}

// True where a straight run of decoding stops short of insn, the
// repeats-th equal instruction in a row: zero-filled or erased ROM is no
// code past its first instruction, and guessed code also ends before any
// fill, a branch to an odd address or a long run of one instruction.
inline bool analyser::ends_before(const m68k_insn& insn, unsigned repeats) const {
    if (is_fill(image(), insn) && repeats > 1) return true;
    if (!certain_ || is_certain_code(insn.address)) return false;
    return is_fill(image(), insn) || has_odd_target(insn) || repeats >= max_guessed_repeats;
}

// Decodes a straight run of code from address, queueing what it reaches.
void analyser::follow(uint32_t address) {
    m68k_insn previous{};
    unsigned repeats = 0;
    for (bool first = true; program_.is_code_address(address) && !program_.has(address);
         first = false) {
        const m68k_insn insn = program_.decode(address);
        repeats = !first && same_words(image(), insn, previous) ? repeats + 1 : 1;
        if (ends_before(insn, repeats)) break;
        previous = insn;
        program_.add(insn);
        const insn_flow f = flow_of(insn);
        const uint32_t next = next_address(insn);
        const code_space space = image().space_of(address);
        if (f.has_target) {
            if (f.target_is_branch && image().space_of(f.target) == space) {
                add_code(f.target);
            } else {
                // The registers of a jump go on at its target.
                const bool jump = !f.target_is_call && !f.target_is_branch;
                if (jump) known_jump(address, f.target);
                add_entry(f.target, entry_source::constant_target, !jump);
            }
        }
        // Handlers that skip operand words after the stacked PC (the next
        // instruction for TRAP, the word itself for the others) return past
        // them; ILLEGAL and line A/F return after the word unless their
        // handler says otherwise.
        const uint32_t skip = vector_of(insn) ? skip_of(insn) : 0;
        const register_calls& known_calls = idioms_.calls.known();
        if (skip && insn.op == m68k_op::trap && image().space_of(next + skip) == space)
            candidate(next + skip, entry_source::resume_point, false);
        else if (f.next_is_entry && f.target_is_call && f.has_target &&
                 image().space_of(next) == space)
            idioms_.calls.after_call(*this, address, f.target, next, true);
        else if (auto known = known_calls.find(address);
                 known != known_calls.end() && image().space_of(next) == space)
            idioms_.calls.after_call(*this, address, known->second.callee, next,
                                     known->second.sure);
        else if (f.next_is_entry && image().space_of(next) == space) {
            const entry_source source = is_resume_point_of(insn.op) ? entry_source::resume_point
                                                                    : entry_source::constant_target;
            if (f.falls_through) add_entry(next, source);
            else return_to(next, source);
        }
        const uint32_t resume = skip ? insn.address + skip : next;
        if (is_exception_word(insn.op) && image().space_of(resume) == space)
            candidate(resume, entry_source::resume_point, false);
        if (!f.falls_through || image().space_of(next) != space) break;
        address = next;
    }
}

void analyser::return_to(uint32_t next, entry_source source) {
    if (certain_) candidate(next, source, false);
    else add_entry(next, source);
}

// Targets that the code computes rather than names, found by the idioms
// over the code followed so far.
void analyser::find_computed_targets() {
    std::set<std::pair<uint32_t, uint32_t>> jumps = jumps_;
    for (const auto& jump : known_jumps_)
        if (!open_.count(jump.second)) jumps.insert(jump);
    const register_tracker regs(image(), program_.insns(), result_.entries, jumps,
                                idioms_.calls.returns());
    registers_ = &regs;
    for (const auto& [address, insn] : program_.insns())
        for (discovery_idiom* idiom : idioms_.by_op[size_t(insn.op)])
            idiom->instruction(*this, insn);
    for (discovery_idiom* idiom : idioms_.in_order()) idiom->end_of_pass(*this);
    registers_ = nullptr;
}

// Each kind of value has one owner; a displacement is followed only from
// constants and index expressions.
void analyser::jump_through(const reg_value& v, uint32_t disp, const m68k_insn& site) {
    switch (v.kind) {
    case reg_value::constant: idioms_.registers.jump_through(*this, v, disp, site); break;
    case reg_value::indexed: idioms_.stubs.jump_through(*this, v, disp, site); break;
    case reg_value::loaded_via:
        if (!disp) idioms_.threaded.walker(v);
        break;
    case reg_value::long_at:
        if (!disp) idioms_.registers.jump_through(*this, v, disp, site);
        break;
    case reg_value::long_table:
    case reg_value::word_table:
        if (!disp && (v.kind == reg_value::long_table || v.extended))
            idioms_.tables.jump_through(*this, v, site);
        break;
    default: break;
    }
}

void analyser::read_thread_at(uint32_t start, const thread_walk& walk) {
    idioms_.threaded.read(*this, start, walk);
}

void analyser::jump_table(const table_read& read, const m68k_insn& site, bool certain) {
    certain = certain || read.count != 0;
    const auto targets = read_table(
        image(), read,
        [&](uint32_t target) {
            return plausible_code(target) &&
                   (read.kind != table_kind::stubs || stub_fits(program_, target, read.stride));
        },
        [&](uint32_t position) { return is_known_code(position); });
    const bool continues =
        certain && (site.op == m68k_op::jmp || pushed_for_return(program_, site));
    for (uint32_t target : targets) {
        candidate(target, entry_source::jump_table, certain);
        if (continues) jumps_.emplace(site.address, target);
    }
}

namespace {

// Both tiers from the seeds, with guesses made beforehand.
program_analysis analyse_tiers(const code_image& image, const std::vector<entry_seed>& seeds,
                               const std::vector<entry_seed>& guesses,
                               const analysis_options& options) {
    std::optional<analyser> run;
    register_calls known;
    // Calls through registers whose callees read their return address
    // were followed as plain calls: follow the code again knowing them.
    for (int round = 0; round < 4; ++round) {
        run.emplace(image, options, nullptr, known);
        for (const entry_seed& seed : seeds) run->seed(seed.address, seed.source);
        for (const entry_seed& guess : guesses) run->guess(guess.address, guess.source);
        run->discover();
        if (run->found_register_calls().empty()) break;
        known.insert(run->found_register_calls().begin(), run->found_register_calls().end());
    }
    analyser& certain = *run;
    analyser guessing(image, options, &certain.program());
    for (const entry_seed& guess : certain.guesses())
        if (!certain.adopt(guess)) guessing.seed(guess.address, guess.source);
    guessing.discover();

    program_analysis result = certain.plan();
    program_analysis guessed = guessing.plan(&result);
    result.insns.merge(guessed.insns);
    result.entries.merge(guessed.entries);
    result.source_of.merge(guessed.source_of);
    result.guessed = std::move(guessed.guessed);
    for (routine_plan& plan : guessed.routines) result.routines.push_back(std::move(plan));
    std::sort(result.routines.begin(), result.routines.end(),
              [](const routine_plan& a, const routine_plan& b) {
                  return a.entries.front() < b.entries.front();
              });
    return result;
}

}  // namespace

program_analysis analyse(const code_image& image, const std::vector<entry_seed>& seeds,
                         const analysis_options& options) {
    // Addresses found by running add to what the ROMs' own entries give and
    // take nothing from it (code they make known may hide a table that was
    // read before, or the register values that led somewhere): the entries
    // found without them are kept, certain ones as seeds, guessed ones as
    // guesses.
    std::vector<entry_seed> own;
    for (const entry_seed& seed : seeds)
        if (seed.source != entry_source::miss_file) own.push_back(seed);
    if (own.empty() || own.size() == seeds.size()) return analyse_tiers(image, seeds, {}, options);
    const program_analysis first = analyse_tiers(image, own, {}, options);
    std::vector<entry_seed> all = seeds;
    std::vector<entry_seed> guesses;
    // Guessed copies of certain code are entered again where the guesses
    // leave them; as guesses these would become entries of certain code.
    std::set<uint32_t> certain_code;
    for (const routine_plan& plan : first.routines)
        if (!first.guessed.count(plan.entries.front()))
            certain_code.insert(plan.code.begin(), plan.code.end());
    for (const auto& [entry, source] : first.source_of) {
        if (!first.guessed.count(entry)) all.push_back({entry, source});
        else if (!certain_code.count(entry)) guesses.push_back({entry, source});
    }
    return analyse_tiers(image, all, guesses, options);
}

program_analysis analyse(const code_image& image, const std::vector<uint32_t>& seeds,
                         const analysis_options& options) {
    std::vector<entry_seed> found;
    for (uint32_t address : seeds) found.push_back({address, entry_source::miss_file});
    return analyse(image, found, options);
}

std::string entry_source_summary(const program_analysis& analysis) {
    size_t counts[entry_source_count] = {};
    for (const auto& [address, source] : analysis.source_of) ++counts[size_t(source)];
    std::string text;
    for (size_t i = 0; i < entry_source_count; ++i)
        text +=
            (i ? ", " : "") + std::string(entry_source_names[i]) + " " + std::to_string(counts[i]);
    return text;
}
