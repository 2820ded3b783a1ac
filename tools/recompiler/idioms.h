// The ways in which code computes where code is, each in a file of its
// own. After every round of following code, each idiom looks at the
// followed instructions of the operations it names, in address order, and
// then at the end of the pass; what it finds it hands to the analyser
// (candidate(), jump_table(), known_jump()). A jump through a register goes
// to the one idiom that owns the kind of value the register holds
// (analyser::jump_through).
//
// A new idiom: a class here derived from discovery_idiom, its file, a
// member of discovery_idioms placed in order, and a fixture in
// tests/recompiler.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "lib/m68k_interp/m68k_decode.h"
#include "tools/recompiler/call_return.h"
#include "tools/recompiler/decoded_program.h"
#include "tools/recompiler/register_tracker.h"
#include "tools/recompiler/threaded_code.h"

class analyser;

class discovery_idiom {
public:
    virtual ~discovery_idiom() = default;
    // The operations whose instructions it looks at.
    virtual bool looks_at(m68k_op op) const = 0;
    // An instruction of the followed code (analyser::before() gives the
    // registers before it).
    virtual void instruction(analyser&, const m68k_insn&) {}
    // After every instruction of the pass.
    virtual void end_of_pass(analyser&) {}
};

// Longs of the initialised data that the program copies from ROM to work
// RAM may name code (tables of functions of statically initialised
// objects): guessed.
class rom_copies final : public discovery_idiom {
public:
    bool looks_at(m68k_op op) const override { return op == m68k_op::move || op == m68k_op::movea; }
    void instruction(analyser& a, const m68k_insn& insn) override;
};

// Guessed: longs stored to memory that name code (object state machines),
// longs read from a ROM address of known value (a global offset table) and
// tables of pointers named by their address, read by index or added to
// one.
class data_pointers final : public discovery_idiom {
public:
    bool looks_at(m68k_op op) const override {
        return op == m68k_op::lea || op == m68k_op::move || op == m68k_op::movea ||
               op == m68k_op::add || op == m68k_op::addi || op == m68k_op::adda;
    }
    void instruction(analyser& a, const m68k_insn& insn) override;

private:
    void pointer_table(analyser& a, uint32_t table, uint32_t lead = 2);
};

// Registers of known value: PEA of a return address, addresses handed back
// in registers at RTS, code addresses below 0x8000 moved into an address
// register, jumps through a register of known value or through a long of
// the bank window.
class register_pointers final : public discovery_idiom {
public:
    bool looks_at(m68k_op op) const override {
        return op == m68k_op::pea || op == m68k_op::rts || op == m68k_op::movea;
    }
    void instruction(analyser& a, const m68k_insn& insn) override;
    // Owner of constant values (with any displacement) and long_at.
    void jump_through(analyser& a, const reg_value& v, uint32_t disp, const m68k_insn& site);
};

// Jumps and calls through memory indexed by a register: tables of word,
// byte or long offsets added to a base, tables of branch instructions,
// tables of pointers read into a register. A value pushed just before RTS
// is jumped through too.
class jump_tables final : public discovery_idiom {
public:
    bool looks_at(m68k_op op) const override {
        return op == m68k_op::jmp || op == m68k_op::jsr || op == m68k_op::move ||
               op == m68k_op::movea;
    }
    void instruction(analyser& a, const m68k_insn& insn) override;
    // Owner of long_table and extended word_table values (no displacement).
    void jump_through(analyser& a, const reg_value& v, const m68k_insn& site);

private:
    void indirect_jump(analyser& a, const m68k_insn& insn);
};

// Code of one size after another at an address plus the index times that
// size (equal-size stubs).
class stub_tables final {
public:
    // Owner of indexed values (with any displacement).
    void jump_through(analyser& a, const reg_value& v, uint32_t disp, const m68k_insn& site);
};

// A stub is code that ends (returns, jumps or branches away) within its
// size.
bool stub_fits(const decoded_program& program, uint32_t stub, uint32_t size);

// A call through a register of known value whose callee reads its return
// address, by the call's address.
struct register_call {
    uint32_t callee;
    bool sure;  // the register's value is certain
};
using register_calls = std::map<uint32_t, register_call>;

// Data after calls: where a call goes on when its callee reads its return
// address (past text or operand words, or a thread).
class call_data final : public discovery_idiom {
public:
    call_data(const code_image& image, register_calls known)
        : returns_(image), known_(std::move(known)) {}

    // Calls through registers whose callee reads its return address, by
    // site: known from an earlier run, found in this one.
    const register_calls& known() const { return known_; }
    const register_calls& found() const { return found_; }
    // Call sites and the places past their data where they go on, for the
    // register tracker.
    const std::set<std::pair<uint32_t, uint32_t>>& returns() const { return returns_past_; }

    bool looks_at(m68k_op op) const override { return op == m68k_op::jsr; }
    // Where the call at site to callee with the return address next goes
    // on. sure: the callee is certain, not a value that a register may have
    // lost over a call.
    void after_call(analyser& a, uint32_t site, uint32_t callee, uint32_t next, bool sure);
    void instruction(analyser& a, const m68k_insn& insn) override;

private:
    call_return_finder returns_;
    register_calls known_;
    register_calls found_;
    std::set<std::pair<uint32_t, uint32_t>> returns_past_;  // call site, place past its data
};

// Threaded code: the code a thread names, and the threads inside it, are
// guesses. Threads start after calls whose callee walks its return address,
// and at constants loaded into the instruction pointer of a walk that a
// jump goes through.
class threads final : public discovery_idiom {
public:
    bool looks_at(m68k_op op) const override { return op == m68k_op::lea || op == m68k_op::movea; }
    void read(analyser& a, uint32_t start, const thread_walk& walk);
    // Owner of loaded_via values (no displacement): a walker.
    void walker(const reg_value& v);
    void instruction(analyser& a, const m68k_insn& insn) override;
    void end_of_pass(analyser& a) override;

private:
    std::set<thread_walk> walkers_;
    std::set<std::pair<uint32_t, thread_walk>> read_;
    std::vector<std::pair<uint8_t, uint32_t>> loads_;  // of this pass: register, constant
};

// Return labels kept in registers: addresses loaded into a register that
// code jumps through where its value at the jump is not known (labels
// from several callers) may be code.
class jump_labels final : public discovery_idiom {
public:
    bool looks_at(m68k_op op) const override {
        return op == m68k_op::lea || op == m68k_op::movea || op == m68k_op::jmp;
    }
    void instruction(analyser& a, const m68k_insn& insn) override;
    void end_of_pass(analyser& a) override;

private:
    std::vector<std::pair<uint8_t, uint32_t>> loads_;  // of this pass: register, constant
    std::set<uint8_t> jump_registers_;
};

// A constant loaded into an address register by LEA (xxx).L or (d16,PC),
// or MOVEA #imm: the register (8-15) and the value.
bool loads_pointer(const m68k_insn& insn, uint8_t& reg, uint32_t& value);

// The idioms of one tier, in the order they look at each instruction.
struct discovery_idioms {
    rom_copies copies;
    data_pointers data;
    register_pointers registers;
    jump_tables tables;
    stub_tables stubs;
    call_data calls;
    threads threaded;
    jump_labels labels;

    // By operation, the idioms that look at its instructions, in order.
    std::array<std::vector<discovery_idiom*>, 256> by_op;

    discovery_idioms(const code_image& image, register_calls known)
        : calls(image, std::move(known)) {
        for (discovery_idiom* idiom : in_order())
            for (size_t op = 0; op < by_op.size(); ++op)
                if (idiom->looks_at(m68k_op(op))) by_op[op].push_back(idiom);
    }
    discovery_idioms(const discovery_idioms&) = delete;
    discovery_idioms& operator=(const discovery_idioms&) = delete;

    // Each instruction is shown to the idioms in this order, and the end of
    // the pass too: it sets the order of the guesses, in which the guessing
    // tier follows them.
    std::vector<discovery_idiom*> in_order() {
        return {&copies, &data, &registers, &tables, &calls, &threaded, &labels};
    }
};
