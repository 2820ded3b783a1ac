#include "tools/recompiler/analysis.h"

#include "tools/recompiler/call_return.h"
#include "tools/recompiler/decoded_program.h"
#include "tools/recompiler/jump_table.h"
#include "tools/recompiler/register_tracker.h"
#include "tools/recompiler/rom_copy.h"
#include "tools/recompiler/threaded_code.h"

#include <algorithm>
#include <numeric>
#include <optional>
#include <unordered_map>

insn_flow flow_of(const m68k_insn& insn) {
    insn_flow f{};
    f.falls_through = true;
    f.translatable = true;
    switch (insn.op) {
    case m68k_op::invalid:
    case m68k_op::line_a:
    case m68k_op::line_f:
    case m68k_op::illegal:
    case m68k_op::rts:
    case m68k_op::rte:
    case m68k_op::rtr: f.falls_through = false; break;
    case m68k_op::trap:
    case m68k_op::stop:
    case m68k_op::move_to_sr:
    case m68k_op::andi_sr:
    case m68k_op::ori_sr:
    case m68k_op::eori_sr:
        f.falls_through = false;
        f.next_is_entry = true;
        break;
    case m68k_op::trapv:
        f.falls_through = false;
        f.next_is_entry = true;
        f.translatable = false;
        break;
    case m68k_op::chk:
    case m68k_op::divu:
    case m68k_op::divs:
        f.next_is_entry = true;  // where the exception handler returns
        break;
    case m68k_op::bra:
        f.falls_through = false;
        f.has_target = f.target_is_branch = true;
        f.target = insn.target;
        break;
    case m68k_op::bcc:
    case m68k_op::dbcc:
        f.has_target = f.target_is_branch = true;
        f.target = insn.target;
        break;
    case m68k_op::bsr:
        f.falls_through = false;
        f.next_is_entry = true;
        f.has_target = f.target_is_call = true;
        f.target = insn.target;
        break;
    case m68k_op::jsr:
    case m68k_op::jmp: {
        const bool call = insn.op == m68k_op::jsr;
        f.falls_through = false;
        f.next_is_entry = call;
        f.target_is_call = call;
        const m68k_ea mode = insn.src.mode;
        if (mode == m68k_ea::abs_w || mode == m68k_ea::abs_l || mode == m68k_ea::pc_disp) {
            f.has_target = true;
            f.target = insn.src.value;
        }
        break;
    }
    default: break;
    }
    return f;
}

const char* const entry_source_names[entry_source_count] = {
    "vectors",     "header",        "system table",  "constant targets", "tracked registers",
    "jump tables", "data pointers", "resume points", "miss files",
};

namespace {

// The cartridge's exception vector (its table lies outside the code spaces).
uint32_t cartridge_vector(const code_image& image, uint32_t vector) {
    const uint8_t* p = image.p_rom + vector * 4;  // the program ROM's first bytes
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

}  // namespace

std::vector<entry_seed> rom_entry_points(const code_image& image) {
    std::vector<entry_seed> seeds;
    // Exception vectors 1 (reset PC) to 63 of both vector tables.
    for (uint32_t vector = 1; vector < 64; ++vector) {
        seeds.push_back({image.longword(memory_map::system_rom + vector * 4), entry_source::vector});
        seeds.push_back({cartridge_vector(image, vector), entry_source::vector});
    }
    // The cartridge header's jumps.
    for (uint32_t address : {0x122u, 0x128u, 0x12Eu, 0x134u})
        seeds.push_back({address, entry_source::header});
    // The system ROM's jump table: JMP (xxx).L every 6 bytes.
    for (uint32_t address = 0xC00402; image.word(address) == 0x4EF9; address += 6)
        seeds.push_back({address, entry_source::system_table});
    return seeds;
}

namespace {

struct union_find {
    std::vector<size_t> parent;
    explicit union_find(size_t n) : parent(n) {
        std::iota(parent.begin(), parent.end(), size_t(0));
    }
    size_t find(size_t i) {
        while (parent[i] != i) i = parent[i] = parent[parent[i]];
        return i;
    }
    void join(size_t a, size_t b) { parent[find(a)] = find(b); }
};

bool is_resume_point_of(m68k_op op) {
    return op == m68k_op::trap || op == m68k_op::trapv || op == m68k_op::chk ||
           op == m68k_op::divu || op == m68k_op::divs;
}

bool is_exception_word(m68k_op op) {
    return op == m68k_op::illegal || op == m68k_op::line_a || op == m68k_op::line_f;
}

// The vector of TRAP, ILLEGAL, line A or line F; 0 for other instructions.
uint32_t vector_of(const m68k_insn& insn) {
    switch (insn.op) {
    case m68k_op::trap: return 32 + (insn.opcode & 15u);
    case m68k_op::illegal: return 4;
    case m68k_op::line_a: return 10;
    case m68k_op::line_f: return 11;
    default: return 0;
    }
}

// How far past the stacked PC a handler returns: k when the path from its
// start (falling through conditional branches, taking BRA) ends in ADDQ.L or
// ADDI.L #k,2(A7); RTE, else 0.
uint32_t handler_skip(const decoded_program& program, uint32_t handler) {
    for (int count = 0; count < 64 && program.is_code_address(handler); ++count) {
        const m68k_insn insn = program.decode(handler);
        const bool adds = (insn.op == m68k_op::addq || insn.op == m68k_op::addi) && insn.size == 4;
        if (adds && insn.dst.mode == m68k_ea::disp && insn.dst.reg == 7 && insn.dst.disp == 2 &&
            program.image().word(next_address(insn)) == 0x4E73)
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

// A value pushed just before an RTS is where the RTS goes.
bool pushed_for_return(const code_image& image, const m68k_insn& insn) {
    return (insn.op == m68k_op::move || insn.op == m68k_op::movea) && insn.size == 4 &&
           insn.dst.mode == m68k_ea::predec && insn.dst.reg == 7 &&
           image.word(next_address(insn)) == 0x4E75;
}

// Decoded code of one tier: the code followed from certain entries, or the
// code followed from guesses. Guessed code that runs into certain code goes
// on in a copy of it, so that it neither leaves for the interpreter nor
// adds entries to certain routines.
class analyser {
public:
    // A call through a register of known value whose callee reads its
    // return address, by the call's address.
    struct register_call {
        uint32_t callee;
        bool sure;  // the register's value is certain
    };
    using register_calls = std::map<uint32_t, register_call>;

    // known: calls through registers whose callees an earlier run found.
    analyser(const code_image& image, const analysis_options& options,
             const decoded_program* certain = nullptr, register_calls known = {})
        : image_(image),
          program_(image),
          options_(options),
          certain_(certain),
          returns_(image),
          known_calls_(std::move(known)) {}

    // Calls through registers found to read their return address that
    // were followed as plain calls.
    const register_calls& found_register_calls() const { return found_calls_; }

    // Certain tier: an entry. Guessing tier: a candidate, kept when it
    // decodes as code.
    void seed(uint32_t address, entry_source source) { candidate(address, source, true); }
    // Certain tier: a guess made beforehand.
    void guess(uint32_t address, entry_source source) { candidate(address, source, false); }

    // Follows code until nothing new is found.
    void discover() {
        do {
            while (!work_.empty()) {
                uint32_t address = work_.back();
                work_.pop_back();
                follow(address);
            }
            find_computed_targets();
        } while (!work_.empty());
    }

    const decoded_program& program() const { return program_; }
    const std::vector<entry_seed>& guesses() const { return guesses_; }

    // A guess that names an instruction of certain code is no guess: code
    // jumps there through data, so it becomes an entry.
    bool adopt(const entry_seed& guess) {
        if (!program_.has(guess.address)) return false;
        if (result_.entries.insert(guess.address).second)
            sources_.emplace(guess.address, guess.source);
        return true;
    }

    program_analysis plan() {
        result_.insns = program_.release();
        plan_routines();
        for (uint32_t entry : result_.entries) {
            auto found = sources_.find(entry);
            result_.source_of[entry] =
                found != sources_.end() ? found->second : entry_source::constant_target;
        }
        if (certain_) result_.guessed = result_.entries;
        return std::move(result_);
    }

private:
    const code_image& image_;
    decoded_program program_;  // until plan() hands its instructions on
    analysis_options options_;
    const decoded_program* certain_;  // set in the guessing tier
    program_analysis result_;
    std::vector<uint32_t> work_;
    std::map<uint32_t, entry_source> sources_;
    std::vector<entry_seed> guesses_;
    std::map<uint32_t, size_t> guess_index_;         // into guesses_
    mutable std::map<uint32_t, uint32_t> skips_;     // handler_skip by vector
    std::set<std::pair<uint32_t, uint32_t>> jumps_;  // certain table jumps: site, target
    call_return_finder returns_;
    // Entries reached other than by a jump of known target, where nothing
    // is known of the registers; jumps of known target (site, target).
    std::set<uint32_t> open_;
    std::set<std::pair<uint32_t, uint32_t>> known_jumps_;
    std::set<thread_walk> walkers_;
    std::set<std::pair<uint32_t, thread_walk>> threads_read_;
    register_calls known_calls_;
    register_calls found_calls_;
    std::set<std::pair<uint32_t, uint32_t>> call_returns_;  // call site, place past its data

    // Where the handler of the exception that insn raises returns, past
    // the stacked PC.
    uint32_t skip_of(const m68k_insn& insn) const {
        const uint32_t vector = vector_of(insn);
        auto [it, added] = skips_.emplace(vector, 0);
        if (added && vector) it->second = handler_skip(program_, cartridge_vector(image_, vector));
        return it->second;
    }

    bool is_certain_code(uint32_t address) const { return certain_ && certain_->has(address); }

    bool is_known_code(uint32_t address) const {
        return program_.has(address) || is_certain_code(address);
    }

    // Certain code keeps its own entries: a copy of it in a guessed routine
    // is entered only from that routine's guessed code.
    void add_planned_entry(uint32_t address) {
        if (!is_certain_code(address)) result_.entries.insert(address);
    }

    // opens: the entry is reached other than by a jump that the register
    // tracker follows.
    void add_entry(uint32_t address, entry_source source, bool opens = true) {
        if (!program_.is_code_address(address) || is_certain_code(address)) return;
        if (opens) open_.insert(address);
        if (auto [it, added] = sources_.emplace(address, source); !added)
            note_source(it->second, source);
        if (result_.entries.insert(address).second) work_.push_back(address);
    }

    void add_code(uint32_t address) {
        if (program_.is_code_address(address) && !program_.has(address))
            work_.push_back(address);
    }

    // The first way an address was found counts, except that any other
    // way says more than a table's address does.
    static void note_source(entry_source& noted, entry_source source) {
        if (noted == entry_source::data_pointer) noted = source;
    }

    // An address that code computes. Certain ones become entries of the
    // certain tier; the rest wait for the guessing tier, which keeps those
    // that decode as code.
    void candidate(uint32_t address, entry_source source, bool certain, bool opens = true) {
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

    // Code that could be run: a straight run of valid instructions (up to a
    // jump, a return, code already known or a length that data rarely
    // reaches) within one code space.
    bool plausible_code(uint32_t address) const {
        if (!program_.is_code_address(address) || program_.inside_instruction(address) ||
            (certain_ && certain_->inside_instruction(address)))
            return false;
        const code_space space = image_.space_of(address);
        for (int count = 0; count < 64; ++count) {
            if (is_known_code(address)) return true;
            const m68k_insn insn = program_.decode(address);
            // ORI.B #0,D0 is what zero-filled ROM decodes as. An exception
            // word counts when its handler returns past it, but not in
            // erased ROM nor as the first of a run of one word (filler).
            const uint32_t skip = is_exception_word(insn.op) ? skip_of(insn) : 0;
            if (insn.op == m68k_op::invalid || (is_exception_word(insn.op) && !skip) ||
                insn.opcode == 0 || is_fill(image_, insn) || has_odd_target(insn) ||
                (count == 0 && skip && image_.word(address + skip) == insn.opcode))
                return false;
            const insn_flow f = flow_of(insn);
            if (!f.falls_through && !skip) return true;
            address = skip ? address + skip : next_address(insn);
            if (image_.space_of(address) != space) return false;
        }
        return true;
    }

    // A long that names code rather than being code: the code field of an
    // indirectly threaded word.
    bool code_field(uint32_t address) const {
        const uint32_t code = image_.longword(address);
        return code != address && program_.is_code_address(code) && plausible_code(code);
    }

    // True where a straight run of decoding stops short of insn, the
    // repeats-th equal instruction in a row: zero-filled or erased ROM is
    // no code past its first instruction, and guessed code also ends
    // before any fill, a branch to an odd address or a long run of one
    // instruction.
    bool ends_before(const m68k_insn& insn, unsigned repeats) const {
        if (is_fill(image_, insn) && repeats > 1) return true;
        if (!certain_ || is_certain_code(insn.address)) return false;
        return is_fill(image_, insn) || has_odd_target(insn) || repeats >= max_guessed_repeats;
    }

    // Decodes a straight run of code from address, queueing what it reaches.
    void follow(uint32_t address) {
        m68k_insn previous{};
        unsigned repeats = 0;
        for (bool first = true; program_.is_code_address(address) && !program_.has(address);
             first = false) {
            const m68k_insn insn = program_.decode(address);
            repeats = !first && same_words(image_, insn, previous) ? repeats + 1 : 1;
            if (ends_before(insn, repeats)) break;
            previous = insn;
            program_.add(insn);
            const insn_flow f = flow_of(insn);
            const uint32_t next = next_address(insn);
            const code_space space = image_.space_of(address);
            if (f.has_target) {
                if (f.target_is_branch && image_.space_of(f.target) == space) {
                    add_code(f.target);
                } else {
                    // The registers of a jump go on at its target.
                    const bool jump = !f.target_is_call && !f.target_is_branch;
                    if (jump) known_jumps_.emplace(address, f.target);
                    add_entry(f.target, entry_source::constant_target, !jump);
                }
            }
            // Handlers that skip operand words after the stacked PC (the
            // next instruction for TRAP, the word itself for the others)
            // return past them; ILLEGAL and line A/F return after the word
            // unless their handler says otherwise.
            const uint32_t skip = vector_of(insn) ? skip_of(insn) : 0;
            if (skip && insn.op == m68k_op::trap && image_.space_of(next + skip) == space)
                candidate(next + skip, entry_source::resume_point, false);
            else if (f.next_is_entry && f.target_is_call && f.has_target &&
                     image_.space_of(next) == space)
                after_call(address, f.target, next, true);
            else if (auto known = known_calls_.find(address);
                     known != known_calls_.end() && image_.space_of(next) == space)
                after_call(address, known->second.callee, next, known->second.sure);
            else if (f.next_is_entry && image_.space_of(next) == space) {
                const entry_source source = is_resume_point_of(insn.op)
                                                ? entry_source::resume_point
                                                : entry_source::constant_target;
                if (f.falls_through) add_entry(next, source);
                else return_to(next, source);
            }
            const uint32_t resume = skip ? insn.address + skip : next;
            if (is_exception_word(insn.op) && image_.space_of(resume) == space)
                candidate(resume, entry_source::resume_point, false);
            if (!f.falls_through || image_.space_of(next) != space) break;
            address = next;
        }
    }

    // Where code goes on after a call or an exception that returns: an
    // entry, but guessed code goes on only where code follows.
    void return_to(uint32_t next, entry_source source) {
        if (certain_) candidate(next, source, false);
        else add_entry(next, source);
    }

    // Where the call at site to callee with the return address next goes
    // on: at next, past data that the callee reads after the call (not
    // decoded as certain code; the registers go on there as at a return),
    // or nowhere when the data is a thread that the callee walks. sure: the
    // callee is certain, not a value that a register may have lost over a
    // call.
    void after_call(uint32_t site, uint32_t callee, uint32_t next, bool sure) {
        const call_return r = returns_.after_call(callee, next);
        switch (r.kind) {
        case call_return::plain: return_to(next, entry_source::constant_target); break;
        case call_return::past_data:
            for (uint32_t resume : r.resumes) {
                if (image_.space_of(resume) != image_.space_of(next)) continue;
                if (resume != next) call_returns_.emplace(site, resume);
                candidate(resume, entry_source::constant_target,
                          sure && (resume == next || r.resumes.size() == 1));
            }
            break;
        case call_return::thread:
            threaded(next, {threading::direct, r.thread_cell, r.thread_register});
            break;
        case call_return::unknown: candidate(next, entry_source::constant_target, false); break;
        }
    }

    // The code a thread names, and the threads inside it, are guesses.
    void threaded(uint32_t start, const thread_walk& walk) {
        std::vector<uint32_t> work{start};
        while (!work.empty()) {
            const uint32_t thread = work.back();
            work.pop_back();
            if (!threads_read_.emplace(thread, walk).second) continue;
            const thread_contents found = read_thread(
                program_, thread, walk,
                [&](uint32_t target) { return plausible_code(target) && !code_field(target); },
                [&](uint32_t position) { return is_known_code(position); });
            for (uint32_t code : found.code) candidate(code, entry_source::data_pointer, false);
            work.insert(work.end(), found.threads.begin(), found.threads.end());
        }
    }

    // Targets that the code computes rather than names: registers of known
    // value, tables, PEA, code addresses stored as data, threads.
    void find_computed_targets() {
        std::set<std::pair<uint32_t, uint32_t>> jumps = jumps_;
        for (const auto& jump : known_jumps_)
            if (!open_.count(jump.second)) jumps.insert(jump);
        const register_tracker regs(image_, program_.insns(), result_.entries, jumps,
                                    call_returns_);
        std::vector<std::pair<uint8_t, uint32_t>> pointer_loads;  // register, constant
        std::set<uint8_t> jump_registers;
        for (const auto& [address, insn] : program_.insns()) {
            switch (insn.op) {
            case m68k_op::jsr:
            case m68k_op::jmp:
                if (!flow_of(insn).has_target) indirect_jump(insn, regs.before(address), regs);
                if (insn.op == m68k_op::jsr) note_register_call(insn, regs.before(address));
                break;
            case m68k_op::pea: {
                uint32_t target;
                if (insn.src.mode == m68k_ea::abs_w ||
                    !register_tracker::address_of(insn.src, regs.before(address), target))
                    break;
                // A return address: RTS, JMP or BRA follows.
                const uint16_t next_word = image_.word(next_address(insn));
                const bool returns = next_word == 0x4E75 || (next_word & 0xFFC0) == 0x4EC0 ||
                                     (next_word & 0xFF00) == 0x6000;
                candidate(target, entry_source::tracked_register, returns);
                break;
            }
            case m68k_op::move:
            case m68k_op::movea:
                copied_data(insn, regs);
                if (insn.size != 4) break;
                stored_or_loaded_pointer(insn, regs.before(address));
                if (pushed_for_return(image_, insn))
                    jump_through(register_tracker::moved(insn, regs.before(address)), 0, insn,
                                 regs);
                break;
            case m68k_op::lea:
                // A table of pointers that the code refers to.
                if (insn.src.mode == m68k_ea::abs_l || insn.src.mode == m68k_ea::pc_disp) {
                    pointer_table(insn.src.value);
                    pointer_loads.emplace_back(uint8_t(8 + insn.dst.reg), insn.src.value);
                }
                break;
            case m68k_op::rts:
                // Addresses handed back in registers may be code to run.
                for (const reg_value& v : regs.before(address))
                    if (v.kind == reg_value::constant && !v.across_call)
                        candidate(v.value, entry_source::data_pointer, false);
                break;
            default: break;
            }
            // A code address below 0x8000 moved into an address register.
            if (insn.op == m68k_op::movea && insn.size == 2 && insn.src.mode == m68k_ea::imm)
                candidate(uint32_t(int32_t(int16_t(insn.src.value))), entry_source::data_pointer,
                          false);
            if (insn.op == m68k_op::movea && insn.src.mode == m68k_ea::imm)
                pointer_loads.emplace_back(
                    uint8_t(8 + insn.dst.reg),
                    insn.size == 4 ? insn.src.value : uint32_t(int32_t(int16_t(insn.src.value))));
            // A register that code jumps through without its value known.
            if (insn.op == m68k_op::jmp &&
                (insn.src.mode == m68k_ea::ind || insn.src.mode == m68k_ea::disp) &&
                regs.before(address)[size_t(8 + insn.src.reg)].kind == reg_value::unknown)
                jump_registers.insert(uint8_t(8 + insn.src.reg));
        }
        // Constants loaded into the instruction pointer of a threaded walk
        // start threads.
        for (const thread_walk& walk : walkers_)
            for (const auto& [loaded, value] : pointer_loads)
                if (loaded == walk.ip) threaded(value, walk);
        // Addresses loaded into a register that code jumps through, where
        // the value at the jump is not known (return labels from several
        // callers), may be code.
        for (const auto& [loaded, value] : pointer_loads)
            if (jump_registers.count(loaded)) candidate(value, entry_source::data_pointer, false);
    }

    // A call through (An) or (d16,An) of known value whose callee reads its
    // return address: its return was followed as a plain call's.
    void note_register_call(const m68k_insn& insn, const reg_file& before) {
        const m68k_operand& op = insn.src;
        if ((op.mode != m68k_ea::ind && op.mode != m68k_ea::disp) ||
            known_calls_.count(insn.address))
            return;
        const reg_value v = before[size_t(8 + op.reg)];
        if (v.kind != reg_value::constant) return;
        const uint32_t callee = v.value + uint32_t(op.mode == m68k_ea::disp ? op.disp : 0);
        if (returns_.after_call(callee, next_address(insn)).kind != call_return::plain)
            found_calls_.emplace(insn.address, register_call{callee, !v.across_call});
    }

    void indirect_jump(const m68k_insn& insn, const reg_file& before,
                       const register_tracker& regs) {
        const m68k_operand& op = insn.src;
        if (op.mode == m68k_ea::ind || op.mode == m68k_ea::disp) {
            jump_through(before[size_t(8 + op.reg)],
                         op.mode == m68k_ea::disp ? uint32_t(op.disp) : 0, insn, regs);
            return;
        }
        if (op.mode != m68k_ea::index && op.mode != m68k_ea::pc_index) return;
        uint32_t base = op.value;
        if (op.mode == m68k_ea::index) {
            const reg_value v = before[size_t(8 + op.reg)];
            if (v.kind != reg_value::constant) return;
            base = v.value + uint32_t(op.disp);
        }
        const reg_value offset = before[op.index_reg];
        if (offset.kind == reg_value::word_table || offset.kind == reg_value::byte_table) {
            const table_index index = index_before(program_.insns(), regs, insn.address, offset.index);
            jump_table({offset.kind == reg_value::word_table ? table_kind::word_offsets
                                                             : table_kind::byte_offsets,
                        offset.value, base, index.count, stride_of(offset, index)},
                       insn);
        } else if (offset.kind == reg_value::long_table && op.index_long) {
            const table_index index = index_before(program_.insns(), regs, insn.address, offset.index);
            jump_table({table_kind::long_offsets, offset.value, base + offset.base, index.count,
                        stride_of(offset, index)},
                       insn);
        } else if (branch_length(image_.word(base))) {
            const table_index index = index_before(program_.insns(), regs, insn.address, op.index_reg);
            jump_table({table_kind::branches, base, 0, index.count}, insn, true);
        } else if (offset.kind == reg_value::indexed) {
            jump_through(offset, base, insn, regs);
        } else {
            reg_value times_one{reg_value::indexed, op.index_reg};
            times_one.stride = 1;
            jump_through(times_one, base, insn, regs);
        }
    }

    // Bytes between the entries of a table: as the code computes the
    // index, or as the scaling just before the jump says.
    static uint32_t stride_of(const reg_value& v, const table_index& index) {
        return v.stride ? v.stride : index.scale;
    }

    // A jump or call at site to the value v plus disp.
    void jump_through(const reg_value& v, uint32_t disp, const m68k_insn& site,
                      const register_tracker& regs) {
        // A value kept across a call is a guess: the callee may change it.
        if (v.kind == reg_value::constant) {
            // The registers of a jump go on at its target.
            const bool jump = site.op == m68k_op::jmp && !v.across_call;
            if (jump) known_jumps_.emplace(site.address, v.value + disp);
            candidate(v.value + disp, entry_source::tracked_register, !v.across_call, !jump);
        } else if (v.kind == reg_value::indexed) {
            // Code of one size after another at an address plus the index
            // times that size.
            const uint32_t first = v.value + disp;
            const table_index index = index_before(program_.insns(), regs, site.address, v.index);
            const uint32_t stride = v.stride > 1 ? v.stride : index.scale;
            if (first != 0 && stride > 1)
                jump_table({table_kind::stubs, first, 0, index.count, stride}, site);
        } else if (v.kind == reg_value::loaded_via && !disp) {
            walkers_.insert({threading(v.value), uint8_t(v.extended ? 2 : 4), v.index});
        } else if (disp) {
            return;
        } else if (v.kind == reg_value::long_at) {
            // A long of the bank window is only a guess: the window may be
            // switched. (The register tracker makes longs of the program
            // and system ROM constants; those of RAM are not known.)
            if (image_.space_of(v.value) == code_space::bank)
                candidate(image_.longword(v.value), entry_source::tracked_register, false);
        } else if (v.kind == reg_value::long_table ||
                   (v.kind == reg_value::word_table && v.extended)) {
            const table_index index = index_before(program_.insns(), regs, site.address, v.index);
            const bool longs = v.kind == reg_value::long_table;
            // Entries added to a base: offsets from it; else addresses.
            const table_kind kind =
                v.base ? (longs ? table_kind::long_offsets : table_kind::word_offsets)
                       : (longs ? table_kind::long_pointers : table_kind::absolute_words);
            jump_table({kind, v.value, v.base, index.count, stride_of(v, index)}, site);
        }
    }

    // A stub is code that ends (returns, jumps or branches away) within its
    // size.
    bool stub_fits(uint32_t stub, uint32_t size) const {
        uint32_t address = stub;
        while (address < stub + size) {
            const m68k_insn insn = program_.decode(address);
            if (insn.op == m68k_op::invalid) return false;
            const insn_flow f = flow_of(insn);
            address = next_address(insn);
            if (!f.falls_through && !f.next_is_entry) return address <= stub + size;
        }
        return false;
    }

    // Longs of the initialised data that the program copies from ROM to
    // work RAM may name code (tables of functions of statically initialised
    // objects): guessed.
    void copied_data(const m68k_insn& insn, const register_tracker& regs) {
        rom_copy copy;
        if (!rom_copy_of(program_, regs, insn, copy)) return;
        const code_space space = image_.space_of(copy.source);
        const uint64_t end = uint64_t(copy.source) + copy.length;
        for (uint32_t position = copy.source & ~1u;
             position + 4 <= end && image_.space_of(position + 3) == space; position += 2) {
            const uint32_t target = image_.longword(position);
            if (program_.is_code_address(target))
                candidate(target, entry_source::data_pointer, false);
        }
    }

    // A table that the code at site jumps or calls through: certain with a
    // bound (or made of branch instructions), guessed without one. The
    // targets of a certain table that site jumps through go on with the
    // registers the jump leaves.
    void jump_table(const table_read& read, const m68k_insn& site, bool certain = false) {
        certain = certain || read.count != 0;
        const auto targets = read_table(
            image_, read,
            [&](uint32_t target) {
                return plausible_code(target) &&
                       (read.kind != table_kind::stubs || stub_fits(target, read.stride));
            },
            [&](uint32_t position) { return is_known_code(position); });
        const bool continues =
            certain && (site.op == m68k_op::jmp || pushed_for_return(image_, site));
        for (uint32_t target : targets) {
            candidate(target, entry_source::jump_table, certain);
            if (continues) jumps_.emplace(site.address, target);
        }
    }

    // Guessed: longs stored to memory that name code (object state
    // machines), longs read from a ROM address of known value (a global
    // offset table) and tables of pointers read by index.
    void stored_or_loaded_pointer(const m68k_insn& insn, const reg_file& before) {
        const m68k_ea to = insn.dst.mode;
        const m68k_ea from = insn.src.mode;
        uint32_t read_from;
        if (register_tracker::address_of(insn.src, before, read_from) &&
            (image_.space_of(read_from) == code_space::program ||
             image_.space_of(read_from) == code_space::system))
            candidate(image_.longword(read_from), entry_source::data_pointer, false);
        // An immediate code address, stored or kept in a register.
        if (from == m68k_ea::imm) candidate(insn.src.value, entry_source::data_pointer, false);
        if (to != m68k_ea::dreg && to != m68k_ea::areg) {
            if (from == m68k_ea::dreg || from == m68k_ea::areg) {
                const reg_value v =
                    before[size_t(from == m68k_ea::areg ? 8 + insn.src.reg : insn.src.reg)];
                if (v.kind == reg_value::constant)
                    candidate(v.value, entry_source::data_pointer, false);
            }
        }
        // A table of pointers named by its address.
        if (from == m68k_ea::imm || from == m68k_ea::abs_l || from == m68k_ea::pc_disp)
            pointer_table(insn.src.value);
        if (to == m68k_ea::areg)
            return;  // a pointer to call: a jump table if the code jumps through it
        if (from == m68k_ea::pc_index) pointer_table(insn.src.value);
        if (from == m68k_ea::index && before[size_t(8 + insn.src.reg)].kind == reg_value::constant)
            pointer_table(before[size_t(8 + insn.src.reg)].value + uint32_t(insn.src.disp));
    }

    // A table of pointers named by its address, whose records may mix
    // pointers with operands of any size (a script of handlers, initial
    // data): longs at every even place past the last pointer are read while
    // one that names code space follows within a few words of the last, up
    // to known code or the lowest target; those that decode as code are
    // guessed.
    void pointer_table(uint32_t table) {
        uint32_t lowest = UINT32_MAX;
        cell_scan scan(image_, table, 4, [&](uint32_t position) { return is_known_code(position); });
        while (scan.next() && scan.position() < lowest) {
            const uint32_t target = image_.longword(scan.position());
            if (!program_.is_code_address(target)) continue;
            scan.found();
            if (plausible_code(target) && !code_field(target)) {
                candidate(target, entry_source::data_pointer, false);
                if (target > table) lowest = std::min(lowest, target);
                scan.skip(2);  // the next field follows the pointer
            }
        }
    }

    void plan_routines() {
        // Translatable instructions, in address order, and their indexes.
        std::vector<uint32_t> order;
        for (const auto& [address, insn] : result_.insns)
            if (flow_of(insn).translatable) order.push_back(address);
        std::unordered_map<uint32_t, size_t> index;
        for (size_t i = 0; i < order.size(); ++i) index.emplace(order[i], i);
        for (auto it = result_.entries.begin(); it != result_.entries.end();) {
            it = index.count(*it) ? std::next(it) : result_.entries.erase(it);
        }

        // Instructions joined by running on (calls and SR writes included:
        // their next instruction is an entry of the same routine) or by a
        // branch share a routine.
        union_find groups(order.size());
        for (size_t i = 0; i < order.size(); ++i) {
            const m68k_insn& insn = result_.insns.at(order[i]);
            const insn_flow f = flow_of(insn);
            const code_space space = image_.space_of(insn.address);
            auto join = [&](uint32_t other) {
                auto found = index.find(other);
                if (found != index.end() && image_.space_of(other) == space)
                    groups.join(i, found->second);
            };
            if (f.falls_through || f.next_is_entry) join(next_address(insn));
            if (f.has_target && f.target_is_branch) join(f.target);
        }
        std::map<size_t, std::vector<uint32_t>> components;
        for (size_t i = 0; i < order.size(); ++i) components[groups.find(i)].push_back(order[i]);

        // Large groups are cut into pieces in address order.
        std::vector<std::vector<uint32_t>> pieces;
        for (auto& [root, code] : components) {
            for (size_t start = 0; start < code.size();
                 start += options_.max_routine_instructions) {
                size_t end = std::min(code.size(), start + options_.max_routine_instructions);
                pieces.emplace_back(code.begin() + long(start), code.begin() + long(end));
            }
        }

        // Every address that code leaves a piece for must be an entry, and so
        // must the target of every backward branch inside a piece.
        std::unordered_map<uint32_t, size_t> piece_of;
        for (size_t p = 0; p < pieces.size(); ++p)
            for (uint32_t address : pieces[p]) piece_of.emplace(address, p);
        for (size_t p = 0; p < pieces.size(); ++p) {
            for (uint32_t address : pieces[p]) {
                const m68k_insn& insn = result_.insns.at(address);
                const insn_flow f = flow_of(insn);
                auto elsewhere = [&](uint32_t other) {
                    auto found = piece_of.find(other);
                    return found != piece_of.end() && found->second != p;
                };
                const uint32_t next = next_address(insn);
                if ((f.falls_through || f.next_is_entry) && piece_of.count(next) && elsewhere(next))
                    add_planned_entry(next);
                if (f.has_target && f.target_is_branch && piece_of.count(f.target)) {
                    if (elsewhere(f.target) || f.target <= address) add_planned_entry(f.target);
                }
            }
        }

        for (auto& code : pieces) {
            routine_plan plan;
            plan.code = std::move(code);
            for (uint32_t address : plan.code)
                if (result_.entries.count(address)) plan.entries.push_back(address);
            // A piece that no entry reaches is never run.
            if (!plan.entries.empty()) result_.routines.push_back(std::move(plan));
        }
        std::sort(result_.routines.begin(), result_.routines.end(),
                  [](const routine_plan& a, const routine_plan& b) {
                      return a.entries.front() < b.entries.front();
                  });
    }
};

// Both tiers from the seeds, with guesses made beforehand.
program_analysis analyse_tiers(const code_image& image, const std::vector<entry_seed>& seeds,
                               const std::vector<entry_seed>& guesses,
                               const analysis_options& options) {
    std::optional<analyser> run;
    analyser::register_calls known;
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

    program_analysis guessed = guessing.plan();  // while the certain code is there to compare with
    program_analysis result = certain.plan();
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
    for (const auto& [entry, source] : first.source_of)
        (first.guessed.count(entry) ? guesses : all).push_back({entry, source});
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
