// The writer of one routine's C++ text: the routine's frame, its cycle and
// instruction accounting, operand access and exits (emit_routine.cpp), and
// the code of each instruction family (emit_instructions.cpp).
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "tools/recompiler/emit_routine.h"

// A constant as C++ text.
inline std::string hex(uint32_t v) { return format("0x%Xu", v); }

inline bool is_memory(m68k_ea mode) { return m68k_is_memory(mode); }

class routine_emitter {
public:
    routine_emitter(code_writer& out, const routine_plan& plan, const program_analysis& analysis,
                    opcode_cycles_fn opcode_cycles);
    void run();

private:
    // Where an operand lives once its address has been formed.
    struct location {
        m68k_ea mode = m68k_ea::none;
        int reg = 0;          // Dn, An
        uint32_t value = 0;   // immediate
        std::string address;  // memory: the variable holding the address
    };

    code_writer& w_;
    const routine_plan& plan_;
    const program_analysis& analysis_;
    opcode_cycles_fn opcode_cycles_;
    std::set<uint32_t> code_;
    std::set<uint32_t> labels_;
    std::map<uint32_t, uint8_t> live_after_;  // flags live after each instruction
    uint64_t pending_cycles_ = 0;
    uint32_t pending_insns_ = 0;
    bool reachable_ = false;  // the code being written can be reached
    std::string stores_;      // the locals stored back into cpu_state
    bool leaves_ = false;     // some exit goes to the shared epilogue

    const m68k_insn& insn_at(uint32_t address) const { return analysis_.insns.at(address); }
    // False when no flag that the instruction writes is read later: its
    // result is then computed without them.
    bool flags_needed(const m68k_insn& in) const;
    void discard(const location& loc, const std::string& value);
    void registers();
    void entry_test();
    void epilogue();
    void instruction(const m68k_insn& in, bool has_next_in_order, uint32_t next_in_order);

    // ---- accounting
    void charge(uint64_t cycles, uint32_t insns = 0);
    void flush();
    void charge_insn(const m68k_insn& in, uint64_t cycles);
    uint32_t base_charge(const m68k_insn& in) const { return opcode_cycles_(in.opcode); }

    // ---- exits
    void sync();
    void exit_to(uint32_t pc, bool store_locals = true);
    void exit_to(const std::string& pc_expression, bool store_locals = true);
    void raise(uint32_t vector, uint32_t return_pc);
    void transfer(uint32_t from, uint32_t target, bool branch);

    // ---- operands
    std::string index_value(const m68k_operand& op);
    location prepare(const m68k_operand& op, int size);
    std::string control_address(const m68k_operand& op);
    std::string load(const location& loc, int size);
    void store(const location& loc, int size, const std::string& value);

    // ---- instruction families, chosen by the instruction table's row; the
    // same row says whether control runs on to the next instruction.
    void body(const m68k_insn& in);
    void exception_or_sr(const m68k_insn& in);
    void control_flow(const m68k_insn& in);
    void move(const m68k_insn& in);
    void movem(const m68k_insn& in);
    void movep(const m68k_insn& in);
    void arithmetic(const m68k_insn& in);
    void multiply_divide(const m68k_insn& in);
    void unary(const m68k_insn& in);
    void bit_operation(const m68k_insn& in);
    void shift(const m68k_insn& in);
};
