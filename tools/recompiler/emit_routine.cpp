#include "tools/recompiler/emit_routine.h"

#include "lib/m68k_interp/m68k_ops.h"
#include "tools/recompiler/flag_liveness.h"
#include "tools/recompiler/register_use.h"
#include "tools/recompiler/routine_emitter.h"

std::string routine_name(const routine_plan& plan) {
    return format("r_%06X", plan.entries.front());
}

void emit_routine(code_writer& out, const routine_plan& plan, const program_analysis& analysis,
                  opcode_cycles_fn opcode_cycles) {
    code_writer body;
    routine_emitter(body, plan, analysis, opcode_cycles).run();
    out.raw(body.text());
}

namespace {

std::string label_of(uint32_t address) { return format("L_%06X", address); }

}  // namespace

routine_emitter::routine_emitter(code_writer& out, const routine_plan& plan,
                                 const program_analysis& analysis, opcode_cycles_fn opcode_cycles)
    : w_(out),
      plan_(plan),
      analysis_(analysis),
      opcode_cycles_(opcode_cycles),
      live_after_(flags_live_after(plan, analysis)) {
    code_.insert(plan.code.begin(), plan.code.end());
    labels_.insert(plan.entries.begin(), plan.entries.end());
    for (uint32_t address : plan.code) {
        const insn_flow f = flow_of(insn_at(address));
        if (f.has_target && f.target_is_branch && code_.count(f.target)) labels_.insert(f.target);
    }
    // Running on to an instruction that is not the next one written.
    for (size_t i = 0; i < plan.code.size(); ++i) {
        const m68k_insn& insn = insn_at(plan.code[i]);
        const uint32_t next = next_address(insn);
        const bool next_written = i + 1 < plan.code.size() && plan.code[i + 1] == next;
        if (flow_of(insn).falls_through && code_.count(next) && !next_written) labels_.insert(next);
    }
}

void routine_emitter::run() {
    // Flattened: every helper is inlined, so the condition codes stay
    // in host registers instead of a stack copy that a call could read.
    w_.open("[[gnu::flatten]] void %s()", routine_name(plan_).c_str());
    registers();
    entry_test();
    for (size_t i = 0; i < plan_.code.size(); ++i) {
        const uint32_t address = plan_.code[i];
        const bool has_next_in_order = i + 1 < plan_.code.size();
        const uint32_t next_in_order = has_next_in_order ? plan_.code[i + 1] : 0;
        instruction(insn_at(address), has_next_in_order, next_in_order);
    }
    epilogue();
    w_.close();
}

// Registers and flags live in locals while the routine runs; each entry
// loads those its instructions use (so the compiler drops the loads that
// its own paths never read), and those they write are stored back before
// every call that reads them and in the one epilogue that the exits share.
void routine_emitter::registers() {
    register_use use;
    for (uint32_t address : plan_.code) {
        const register_use u = register_use_of(insn_at(address));
        use.reads |= u.reads;
        use.writes |= u.writes;
    }
    auto each = [](uint16_t set, auto&& fn) {
        for (int r = 0; r < 16; ++r)
            if (set & (1u << r)) fn(r < 8 ? 'D' : 'A', r < 8 ? "d_reg" : "a_reg", r & 7);
    };
    w_.line("uint32_t D[8];");
    w_.line("uint32_t A[8];");
    w_.line("(void)D;");
    w_.line("(void)A;");
    w_.line("flag_state F;");
    w_.open("const auto load = [&]");
    each(use.reads | use.writes, [&](char bank, const char* field, int n) {
        w_.line("%c[%d] = cpu_state.%s[%d];", bank, n, field, n);
    });
    w_.line("F = load_flags();");
    w_.close(";");
    each(use.writes, [&](char bank, const char* field, int n) {
        stores_ += format("cpu_state.%s[%d] = %c[%d];\n", field, n, bank, n);
    });
    stores_ += "store_flags(F);\n";
}

void routine_emitter::entry_test() {
    if (plan_.entries.size() == 1) {
        w_.line("if (cpu_state.pc != %s) fatal_bad_entry(cpu_state.pc);",
                hex(plan_.entries[0]).c_str());
        w_.line("load();");
        w_.line("goto %s;", label_of(plan_.entries[0]).c_str());
    } else {
        w_.open("switch (cpu_state.pc)");
        for (uint32_t e : plan_.entries)
            w_.line("case %s: load(); goto %s;", hex(e).c_str(), label_of(e).c_str());
        w_.line("default: fatal_bad_entry(cpu_state.pc);");
        w_.close();
    }
}

// The exits that store the locals end here.
void routine_emitter::epilogue() {
    if (!leaves_) return;
    w_.label("leave");
    w_.lines(stores_);
    w_.line("return;");
}

void routine_emitter::instruction(const m68k_insn& in, bool has_next_in_order,
                                  uint32_t next_in_order) {
    if (labels_.count(in.address)) {
        if (reachable_) flush();
        w_.label(label_of(in.address));
        reachable_ = true;
    }
    if (!reachable_) return;

    char text[128];
    m68k_format(&in, text, sizeof text);
    w_.line("// %06X  %s", in.address, text);
    w_.open_block();

    body(in);
    const bool continues = m68k_runs_on(m68k_row(in.op).flow);

    w_.close();
    if (!continues) {
        reachable_ = false;
        return;
    }
    const uint32_t next = next_address(in);
    if (has_next_in_order && next == next_in_order) return;  // runs on
    if (code_.count(next)) {
        flush();
        w_.line("goto %s;", label_of(next).c_str());
    } else {
        exit_to(next);
    }
    reachable_ = false;
}

bool routine_emitter::flags_needed(const m68k_insn& in) const {
    return (live_after_.at(in.address) & flag_effect_of(in).writes) != 0;
}

// An operand read for its flags only: a memory read stays, its value unused.
void routine_emitter::discard(const location& loc, const std::string& value) {
    if (is_memory(loc.mode)) w_.line("(void)%s;", value.c_str());
}

// ---- accounting

void routine_emitter::charge(uint64_t cycles, uint32_t insns) {
    pending_cycles_ += cycles;
    pending_insns_ += insns;
}

// Adds the pending charges to cpu_state.
void routine_emitter::flush() {
    if (pending_cycles_) w_.line("cpu_state.cycles += %llu;", (unsigned long long)pending_cycles_);
    if (pending_insns_) w_.line("cpu_state.native_instructions += %u;", pending_insns_);
    pending_cycles_ = 0;
    pending_insns_ = 0;
}

// Charges the instruction: at once when it touches memory or calls out,
// otherwise with the pending charges.
void routine_emitter::charge_insn(const m68k_insn& in, uint64_t cycles) {
    charge(cycles, 1);
    if (m68k_accesses_memory(in)) flush();
}

// ---- exits

// Stores the locals back into cpu_state.
void routine_emitter::sync() { w_.lines(stores_); }

// Leaves the routine with pc = the constant or expression, through the
// epilogue that stores the locals. After cpu_set_sr they are not stored
// again: they were stored before the call, which may have exchanged the
// stack pointers.
void routine_emitter::exit_to(uint32_t pc, bool store_locals) { exit_to(hex(pc), store_locals); }

void routine_emitter::exit_to(const std::string& pc_expression, bool store_locals) {
    flush();
    w_.line("cpu_state.pc = %s;", pc_expression.c_str());
    if (store_locals) {
        w_.line("goto leave;");
        leaves_ = true;
    } else {
        w_.line("return;");
    }
}

// cpu_exception with the locals stored first; the routine returns at once.
void routine_emitter::raise(uint32_t vector, uint32_t return_pc) {
    flush();
    sync();
    w_.line("cpu_exception(%u, %s);", vector, hex(return_pc).c_str());
    w_.line("return;");
}

// Control passes to a constant address from the instruction at `from`.
void routine_emitter::transfer(uint32_t from, uint32_t target, bool branch) {
    if (branch && code_.count(target)) {
        flush();
        if (target <= from) {
            w_.open("if (cpu_state.cycles >= cpu_state.run_target)");
            exit_to(target);
            w_.close();
        }
        w_.line("goto %s;", label_of(target).c_str());
    } else {
        exit_to(target);
    }
}

// ---- operands

std::string routine_emitter::index_value(const m68k_operand& op) {
    std::string reg =
        op.index_reg < 8 ? format("D[%d]", op.index_reg) : format("A[%d]", op.index_reg - 8);
    return op.index_long ? reg : format("uint32_t(int32_t(int16_t(%s)))", reg.c_str());
}

// Forms the operand's address (with its register update) and says where
// the operand lives.
routine_emitter::location routine_emitter::prepare(const m68k_operand& op, int size) {
    location loc;
    loc.mode = op.mode;
    loc.reg = op.reg;
    loc.value = op.value;
    if (!is_memory(op.mode)) return loc;
    loc.address = w_.temp("ea");
    const int step = int(m68k::address_step(uint32_t(size), op.reg));
    const char* a = loc.address.c_str();
    switch (op.mode) {
    case m68k_ea::ind: w_.line("const uint32_t %s = A[%d];", a, op.reg); break;
    case m68k_ea::postinc:
        w_.line("const uint32_t %s = A[%d];", a, op.reg);
        w_.line("A[%d] += %d;", op.reg, step);
        break;
    case m68k_ea::predec:
        w_.line("A[%d] -= %d;", op.reg, step);
        w_.line("const uint32_t %s = A[%d];", a, op.reg);
        break;
    case m68k_ea::disp:
        w_.line("const uint32_t %s = A[%d] + %s;", a, op.reg, hex(uint32_t(op.disp)).c_str());
        break;
    case m68k_ea::index:
        w_.line("const uint32_t %s = A[%d] + %s + %s;", a, op.reg, hex(uint32_t(op.disp)).c_str(),
                index_value(op).c_str());
        break;
    case m68k_ea::abs_w:
    case m68k_ea::abs_l:
    case m68k_ea::pc_disp: w_.line("const uint32_t %s = %s;", a, hex(op.value).c_str()); break;
    case m68k_ea::pc_index:
        w_.line("const uint32_t %s = %s + %s;", a, hex(op.value).c_str(), index_value(op).c_str());
        break;
    default: break;
    }
    return loc;
}

// The address expression of a control operand, without an access.
std::string routine_emitter::control_address(const m68k_operand& op) {
    switch (op.mode) {
    case m68k_ea::ind: return format("A[%d]", op.reg);
    case m68k_ea::disp: return format("(A[%d] + %s)", op.reg, hex(uint32_t(op.disp)).c_str());
    case m68k_ea::index:
        return format("(A[%d] + %s + %s)", op.reg, hex(uint32_t(op.disp)).c_str(),
                      index_value(op).c_str());
    case m68k_ea::pc_index:
        return format("(%s + %s)", hex(op.value).c_str(), index_value(op).c_str());
    default: return hex(op.value);
    }
}

// Reads the operand; returns a variable or expression holding it
// (upper bits beyond the size may be set for registers).
std::string routine_emitter::load(const location& loc, int size) {
    switch (loc.mode) {
    case m68k_ea::dreg: return format("D[%d]", loc.reg);
    case m68k_ea::areg: return format("A[%d]", loc.reg);
    case m68k_ea::imm: return hex(loc.value);
    default: break;
    }
    std::string v = w_.temp("v");
    w_.line("const uint32_t %s = read%d(%s);", v.c_str(), size * 8, loc.address.c_str());
    return v;
}

// A long written to a -(An) destination goes low word first.
void routine_emitter::store(const location& loc, int size, const std::string& value) {
    switch (loc.mode) {
    case m68k_ea::dreg:
        if (size == 4) w_.line("D[%d] = %s;", loc.reg, value.c_str());
        else if (size == 2)
            w_.line("D[%d] = (D[%d] & 0xFFFF0000u) | (%s & 0xFFFFu);", loc.reg, loc.reg,
                    value.c_str());
        else
            w_.line("D[%d] = (D[%d] & 0xFFFFFF00u) | (%s & 0xFFu);", loc.reg, loc.reg,
                    value.c_str());
        return;
    case m68k_ea::areg: w_.line("A[%d] = %s;", loc.reg, value.c_str()); return;
    default: break;
    }
    if (size == 4 && loc.mode == m68k_ea::predec)
        w_.line("write32_descending(%s, %s);", loc.address.c_str(), value.c_str());
    else w_.line("write%d(%s, %s);", size * 8, loc.address.c_str(), value.c_str());
}
