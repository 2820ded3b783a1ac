#include "tools/recompiler/emit_routine.h"

#include <set>
#include <vector>

#include "lib/m68k_interp/m68k_cycles.h"

std::string routine_name(const routine_plan& plan) { return format("r_%06X", plan.entries.front()); }

namespace {

// Lines of the routine's text that are filled in once the routine is
// written: the loads and the stores of the registers it uses.
const char* const load_marker = "@load@";
const char* const sync_marker = "@sync@";

std::string hex(uint32_t v) { return format("0x%Xu", v); }
std::string label_of(uint32_t address) { return format("L_%06X", address); }

// Where an operand lives once its address has been formed.
struct location {
    m68k_ea mode = m68k_ea::none;
    int reg = 0;           // Dn, An
    uint32_t value = 0;    // immediate
    std::string address;   // memory: the variable holding the address
};

bool is_memory(m68k_ea mode) {
    return mode != m68k_ea::none && mode != m68k_ea::dreg && mode != m68k_ea::areg && mode != m68k_ea::imm;
}

// True when the instruction reads or writes memory (or the stack).
bool accesses_memory(const m68k_insn& in) {
    switch (in.op) {
    case m68k_op::lea:
    case m68k_op::jmp:
        return false;
    case m68k_op::pea: case m68k_op::jsr: case m68k_op::bsr: case m68k_op::rts: case m68k_op::rte:
    case m68k_op::rtr: case m68k_op::link: case m68k_op::unlk:
        return true;
    default:
        return is_memory(in.src.mode) || is_memory(in.dst.mode);
    }
}

class routine_emitter {
public:
    routine_emitter(code_writer& out, const routine_plan& plan, const program_analysis& analysis,
                    opcode_cycles_fn opcode_cycles)
        : w_(out), plan_(plan), analysis_(analysis), opcode_cycles_(opcode_cycles) {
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

    void run() {
        // Flattened: every helper is inlined, so the condition codes stay
        // in host registers instead of a stack copy that a call could read.
        w_.open("[[gnu::flatten]] void %s()", routine_name(plan_).c_str());
        // Registers and flags live in locals while the routine runs; each
        // entry loads them (so the compiler drops the loads that its own
        // paths never read) and they are stored back before every call
        // that reads them and at every exit.
        w_.line("uint32_t D[8];");
        w_.line("uint32_t A[8];");
        w_.line("(void)D;");
        w_.line("(void)A;");
        w_.line("flag_state F;");
        w_.open("const auto load = [&]");
        w_.line("%s", load_marker);
        w_.line("F = load_flags();");
        w_.close(";");
        entry_test();
        for (size_t i = 0; i < plan_.code.size(); ++i) {
            const uint32_t address = plan_.code[i];
            const bool has_next_in_order = i + 1 < plan_.code.size();
            const uint32_t next_in_order = has_next_in_order ? plan_.code[i + 1] : 0;
            instruction(insn_at(address), has_next_in_order, next_in_order);
        }
        w_.close();
    }

private:
    code_writer& w_;
    const routine_plan& plan_;
    const program_analysis& analysis_;
    opcode_cycles_fn opcode_cycles_;
    std::set<uint32_t> code_;
    std::set<uint32_t> labels_;
    uint64_t pending_cycles_ = 0;
    uint32_t pending_insns_ = 0;
    bool reachable_ = false;  // the code being written can be reached

    const m68k_insn& insn_at(uint32_t address) const { return analysis_.insns.at(address); }

    void entry_test() {
        if (plan_.entries.size() == 1) {
            w_.line("if (cpu_state.pc != %s) fatal_bad_entry(cpu_state.pc);", hex(plan_.entries[0]).c_str());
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

    // ---- accounting

    void charge(uint64_t cycles, uint32_t insns = 0) {
        pending_cycles_ += cycles;
        pending_insns_ += insns;
    }

    // Adds the pending charges to cpu_state.
    void flush() {
        if (pending_cycles_) w_.line("cpu_state.cycles += %llu;", (unsigned long long)pending_cycles_);
        if (pending_insns_) w_.line("cpu_state.native_instructions += %u;", pending_insns_);
        pending_cycles_ = 0;
        pending_insns_ = 0;
    }

    // Stores the locals back into cpu_state.
    void sync() { w_.line("%s", sync_marker); }

    // Leaves the routine with pc = the constant or expression. After
    // cpu_set_sr the locals are not stored again: they were stored before
    // the call, which may have exchanged the stack pointers.
    void exit_to(uint32_t pc, bool store_locals = true) { exit_to(hex(pc), store_locals); }

    void exit_to(const std::string& pc_expression, bool store_locals = true) {
        flush();
        w_.line("cpu_state.pc = %s;", pc_expression.c_str());
        if (store_locals) sync();
        w_.line("return;");
    }

    // cpu_exception with the locals stored first; the routine returns at once.
    void raise(uint32_t vector, uint32_t return_pc) {
        flush();
        sync();
        w_.line("cpu_exception(%u, %s);", vector, hex(return_pc).c_str());
        w_.line("return;");
    }

    // Control passes to a constant address from the instruction at `from`.
    void transfer(uint32_t from, uint32_t target, bool branch) {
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

    std::string index_value(const m68k_operand& op) {
        std::string reg = op.index_reg < 8 ? format("D[%d]", op.index_reg) : format("A[%d]", op.index_reg - 8);
        return op.index_long ? reg : format("uint32_t(int32_t(int16_t(%s)))", reg.c_str());
    }

    // Forms the operand's address (with its register update) and says where
    // the operand lives.
    location prepare(const m68k_operand& op, int size) {
        location loc;
        loc.mode = op.mode;
        loc.reg = op.reg;
        loc.value = op.value;
        if (!is_memory(op.mode)) return loc;
        loc.address = w_.temp("ea");
        const int step = (size == 1 && op.reg == 7) ? 2 : size;
        const char* a = loc.address.c_str();
        switch (op.mode) {
        case m68k_ea::ind:
            w_.line("const uint32_t %s = A[%d];", a, op.reg);
            break;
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
        case m68k_ea::pc_disp:
            w_.line("const uint32_t %s = %s;", a, hex(op.value).c_str());
            break;
        case m68k_ea::pc_index:
            w_.line("const uint32_t %s = %s + %s;", a, hex(op.value).c_str(), index_value(op).c_str());
            break;
        default:
            break;
        }
        return loc;
    }

    // The address expression of a control operand, without an access.
    std::string control_address(const m68k_operand& op) {
        switch (op.mode) {
        case m68k_ea::ind: return format("A[%d]", op.reg);
        case m68k_ea::disp: return format("(A[%d] + %s)", op.reg, hex(uint32_t(op.disp)).c_str());
        case m68k_ea::index:
            return format("(A[%d] + %s + %s)", op.reg, hex(uint32_t(op.disp)).c_str(), index_value(op).c_str());
        case m68k_ea::pc_index: return format("(%s + %s)", hex(op.value).c_str(), index_value(op).c_str());
        default: return hex(op.value);
        }
    }

    // Reads the operand; returns a variable or expression holding it
    // (upper bits beyond the size may be set for registers).
    std::string load(const location& loc, int size) {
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
    void store(const location& loc, int size, const std::string& value) {
        switch (loc.mode) {
        case m68k_ea::dreg:
            if (size == 4)
                w_.line("D[%d] = %s;", loc.reg, value.c_str());
            else if (size == 2)
                w_.line("D[%d] = (D[%d] & 0xFFFF0000u) | (%s & 0xFFFFu);", loc.reg, loc.reg, value.c_str());
            else
                w_.line("D[%d] = (D[%d] & 0xFFFFFF00u) | (%s & 0xFFu);", loc.reg, loc.reg, value.c_str());
            return;
        case m68k_ea::areg:
            w_.line("A[%d] = %s;", loc.reg, value.c_str());
            return;
        default:
            break;
        }
        if (size == 4 && loc.mode == m68k_ea::predec)
            w_.line("write32_descending(%s, %s);", loc.address.c_str(), value.c_str());
        else
            w_.line("write%d(%s, %s);", size * 8, loc.address.c_str(), value.c_str());
    }

    // ---- instructions

    uint32_t base_charge(const m68k_insn& in) { return opcode_cycles_(in.opcode); }

    void instruction(const m68k_insn& in, bool has_next_in_order, uint32_t next_in_order) {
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

        const bool continues = body(in);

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

    // Charges the instruction: at once when it touches memory or calls out,
    // otherwise with the pending charges.
    void charge_insn(const m68k_insn& in, uint64_t cycles) {
        charge(cycles, 1);
        if (accesses_memory(in)) flush();
    }

    // Writes the instruction's code; returns true when control can run on to
    // the next instruction.
    bool body(const m68k_insn& in) {
        const int size = in.size;
        const int bits = size * 8;
        const uint32_t base = base_charge(in);
        const uint32_t next = next_address(in);

        switch (in.op) {
        case m68k_op::invalid:
        case m68k_op::illegal:
        case m68k_op::line_a:
        case m68k_op::line_f: {
            const int vector = in.op == m68k_op::line_a ? 10 : in.op == m68k_op::line_f ? 11 : 4;
            charge(base, 1);
            raise(uint32_t(vector), in.address);
            return false;
        }
        case m68k_op::trap:
            charge(base, 1);
            raise(32 + in.src.value, next);
            return false;
        case m68k_op::trapv:
            return false;  // never part of a routine

        case m68k_op::nop:
        case m68k_op::reset:
            charge(base, 1);
            return true;

        case m68k_op::stop:
            charge(base, 1);
            flush();
            sync();
            w_.line("cpu_set_sr(%s);", hex(in.src.value & 0xFFFF).c_str());
            w_.line("cpu_state.stopped = 1;");
            exit_to(next, false);
            return false;

        case m68k_op::move_to_sr: {
            charge_insn(in, base);
            location src = prepare(in.src, 2);
            std::string v = load(src, 2);
            flush();
            sync();
            w_.line("cpu_set_sr(uint16_t(%s));", v.c_str());
            exit_to(next, false);
            return false;
        }
        case m68k_op::andi_sr:
        case m68k_op::ori_sr:
        case m68k_op::eori_sr: {
            const char* op = in.op == m68k_op::andi_sr ? "&" : in.op == m68k_op::ori_sr ? "|" : "^";
            charge(base, 1);
            flush();
            sync();
            w_.line("cpu_set_sr(uint16_t(get_sr(F) %s %s));", op, hex(in.src.value & 0xFFFF).c_str());
            exit_to(next, false);
            return false;
        }
        case m68k_op::andi_ccr:
        case m68k_op::ori_ccr:
        case m68k_op::eori_ccr: {
            const char* op = in.op == m68k_op::andi_ccr ? "&" : in.op == m68k_op::ori_ccr ? "|" : "^";
            charge(base, 1);
            w_.line("m68k::set_ccr(F, (get_sr(F) & 0xFFu) %s %s);", op, hex(in.src.value & 0xFF).c_str());
            return true;
        }
        case m68k_op::move_to_ccr: {
            charge_insn(in, base);
            location src = prepare(in.src, 2);
            w_.line("m68k::set_ccr(F, %s);", load(src, 2).c_str());
            return true;
        }
        case m68k_op::move_from_sr: {
            charge_insn(in, base);
            location dst = prepare(in.dst, 2);
            store(dst, 2, "get_sr(F)");
            return true;
        }
        case m68k_op::move_usp:
            charge(base, 1);
            if (in.src.mode == m68k_ea::areg)
                w_.line("if (cpu_state.flag_s) cpu_state.other_sp = A[%d]; else A[7] = A[%d];", in.src.reg,
                        in.src.reg);
            else
                w_.line("A[%d] = cpu_state.flag_s ? cpu_state.other_sp : A[7];", in.dst.reg);
            return true;

        case m68k_op::rte:
            charge(base, 1);
            flush();
            w_.line("const uint32_t sr = pop16(A[7]);");
            w_.line("cpu_state.pc = pop32(A[7]);");
            sync();
            w_.line("cpu_set_sr(uint16_t(sr));");
            w_.line("return;");
            return false;
        case m68k_op::rts:
            charge(base, 1);
            exit_to(std::string("pop32(A[7])"));
            return false;
        case m68k_op::rtr:
            charge(base, 1);
            flush();
            w_.line("m68k::set_ccr(F, pop16(A[7]));");
            exit_to(std::string("pop32(A[7])"));
            return false;

        case m68k_op::bra:
            charge(base, 1);
            transfer(in.address, in.target, true);
            return false;
        case m68k_op::bcc: {
            const bool word = in.size == 2;
            w_.open("if (m68k::condition_true(F, %d))", in.cond);
            {
                const uint64_t saved_cycles = pending_cycles_;
                const uint32_t saved_insns = pending_insns_;
                charge(base, 1);
                transfer(in.address, in.target, true);
                pending_cycles_ = saved_cycles;
                pending_insns_ = saved_insns;
            }
            w_.close();
            charge(uint64_t(int64_t(base) + m68k::branch_cycles_adjust(false, word)), 1);
            return true;
        }
        case m68k_op::dbcc: {
            const int reg = in.dst.reg;
            const uint64_t saved_cycles = pending_cycles_;
            const uint32_t saved_insns = pending_insns_;
            w_.open("if (!m68k::condition_true(F, %d))", in.cond);
            w_.line("const uint32_t counter = (D[%d] - 1) & 0xFFFFu;", reg);
            w_.line("D[%d] = (D[%d] & 0xFFFF0000u) | counter;", reg, reg);
            w_.open("if (counter != 0xFFFFu)");
            charge(base, 1);
            transfer(in.address, in.target, true);
            w_.close();
            pending_cycles_ = saved_cycles;
            pending_insns_ = saved_insns;
            charge(uint64_t(int64_t(base) + m68k::dbcc_cycles_adjust(false, true)), 1);
            flush();
            w_.close();
            // The condition held: no decrement.
            w_.open("else");
            pending_cycles_ = saved_cycles;
            pending_insns_ = saved_insns;
            charge(uint64_t(int64_t(base) + m68k::dbcc_cycles_adjust(true, false)), 1);
            flush();
            w_.close();
            return true;
        }
        case m68k_op::bsr:
            charge(base, 1);
            flush();
            w_.line("push32(A[7], %s);", hex(next).c_str());
            exit_to(in.target);
            return false;
        case m68k_op::jsr:
        case m68k_op::jmp: {
            const bool call = in.op == m68k_op::jsr;
            charge(base, 1);
            flush();
            const bool constant = in.src.mode == m68k_ea::abs_w || in.src.mode == m68k_ea::abs_l ||
                                  in.src.mode == m68k_ea::pc_disp;
            if (constant) {
                if (call) w_.line("push32(A[7], %s);", hex(next).c_str());
                exit_to(in.src.value);
            } else {
                w_.line("const uint32_t target = %s;", control_address(in.src).c_str());
                if (call) w_.line("push32(A[7], %s);", hex(next).c_str());
                exit_to(std::string("target"));
            }
            return false;
        }

        case m68k_op::move: {
            charge_insn(in, base);
            location src = prepare(in.src, size);
            std::string v = load(src, size);
            if (src.mode != m68k_ea::dreg && src.mode != m68k_ea::areg && src.mode != m68k_ea::imm) {
                // already a temporary
            } else {
                std::string t = w_.temp("v");
                w_.line("const uint32_t %s = %s;", t.c_str(), v.c_str());
                v = t;
            }
            location dst = prepare(in.dst, size);
            store(dst, size, v);
            w_.line("m68k::set_logic_flags<%d>(F, %s);", bits, v.c_str());
            return true;
        }
        case m68k_op::movea: {
            charge_insn(in, base);
            location src = prepare(in.src, size);
            std::string v = load(src, size);
            if (size == 2)
                w_.line("A[%d] = uint32_t(int32_t(int16_t(%s)));", in.dst.reg, v.c_str());
            else
                w_.line("A[%d] = %s;", in.dst.reg, v.c_str());
            return true;
        }
        case m68k_op::moveq:
            charge(base, 1);
            w_.line("D[%d] = %s;", in.dst.reg, hex(in.src.value).c_str());
            w_.line("m68k::set_logic_flags<32>(F, %s);", hex(in.src.value).c_str());
            return true;
        case m68k_op::lea:
            charge(base, 1);
            w_.line("A[%d] = %s;", in.dst.reg, control_address(in.src).c_str());
            return true;
        case m68k_op::pea:
            charge(base, 1);
            flush();
            w_.line("push32(A[7], %s);", control_address(in.src).c_str());
            return true;
        case m68k_op::link:
            charge(base, 1);
            flush();
            w_.line("push32(A[7], A[%d]);", in.dst.reg);
            w_.line("A[%d] = A[7];", in.dst.reg);
            w_.line("A[7] += %s;", hex(in.src.value).c_str());
            return true;
        case m68k_op::unlk:
            charge(base, 1);
            flush();
            w_.line("A[7] = A[%d];", in.dst.reg);
            w_.line("A[%d] = pop32(A[7]);", in.dst.reg);
            return true;
        case m68k_op::exg: {
            charge(base, 1);
            auto name = [](const m68k_operand& o) { return format("%c[%d]", o.mode == m68k_ea::dreg ? 'D' : 'A', o.reg); };
            std::string a = name(in.src), b = name(in.dst);
            w_.line("const uint32_t t = %s;", a.c_str());
            w_.line("%s = %s;", a.c_str(), b.c_str());
            w_.line("%s = t;", b.c_str());
            return true;
        }
        case m68k_op::swap:
            charge(base, 1);
            w_.line("D[%d] = (D[%d] << 16) | (D[%d] >> 16);", in.dst.reg, in.dst.reg, in.dst.reg);
            w_.line("m68k::set_logic_flags<32>(F, D[%d]);", in.dst.reg);
            return true;
        case m68k_op::ext:
            charge(base, 1);
            if (size == 2) {
                w_.line("D[%d] = (D[%d] & 0xFFFF0000u) | (uint32_t(int32_t(int8_t(D[%d]))) & 0xFFFFu);", in.dst.reg,
                        in.dst.reg, in.dst.reg);
                w_.line("m68k::set_logic_flags<16>(F, D[%d]);", in.dst.reg);
            } else {
                w_.line("D[%d] = uint32_t(int32_t(int16_t(D[%d])));", in.dst.reg, in.dst.reg);
                w_.line("m68k::set_logic_flags<32>(F, D[%d]);", in.dst.reg);
            }
            return true;
        case m68k_op::movem:
            return movem(in, base);
        case m68k_op::movep:
            return movep(in, base);

        case m68k_op::add: case m68k_op::sub: case m68k_op::and_: case m68k_op::or_: case m68k_op::eor:
        case m68k_op::addi: case m68k_op::subi: case m68k_op::andi: case m68k_op::ori: case m68k_op::eori:
        case m68k_op::addq: case m68k_op::subq: {
            if (in.dst.mode == m68k_ea::areg) {  // ADDQ/SUBQ to An: all 32 bits, no flags
                charge(base, 1);
                w_.line("A[%d] %s= %s;", in.dst.reg, in.op == m68k_op::addq ? "+" : "-", hex(in.src.value).c_str());
                return true;
            }
            charge_insn(in, base);
            location src = prepare(in.src, size);
            std::string s = load(src, size);
            if (src.mode == m68k_ea::dreg || src.mode == m68k_ea::areg) {
                std::string t = w_.temp("s");
                w_.line("const uint32_t %s = %s;", t.c_str(), s.c_str());
                s = t;
            }
            location dst = prepare(in.dst, size);
            std::string d = load(dst, size);
            std::string r = w_.temp("r");
            switch (in.op) {
            case m68k_op::add: case m68k_op::addi: case m68k_op::addq:
                w_.line("const uint32_t %s = add%d(F, %s, %s);", r.c_str(), bits, s.c_str(), d.c_str());
                break;
            case m68k_op::sub: case m68k_op::subi: case m68k_op::subq:
                w_.line("const uint32_t %s = sub%d(F, %s, %s);", r.c_str(), bits, s.c_str(), d.c_str());
                break;
            default: {
                const char* op = (in.op == m68k_op::and_ || in.op == m68k_op::andi) ? "&"
                                 : (in.op == m68k_op::or_ || in.op == m68k_op::ori) ? "|" : "^";
                w_.line("const uint32_t %s = %s %s %s;", r.c_str(), s.c_str(), op, d.c_str());
                w_.line("m68k::set_logic_flags<%d>(F, %s);", bits, r.c_str());
                break;
            }
            }
            store(dst, size, r);
            return true;
        }
        case m68k_op::adda:
        case m68k_op::suba:
        case m68k_op::cmpa: {
            charge_insn(in, base);
            location src = prepare(in.src, size);
            std::string s = load(src, size);
            std::string t = w_.temp("s");
            if (size == 2)
                w_.line("const uint32_t %s = uint32_t(int32_t(int16_t(%s)));", t.c_str(), s.c_str());
            else
                w_.line("const uint32_t %s = %s;", t.c_str(), s.c_str());
            if (in.op == m68k_op::cmpa)
                w_.line("cmp32(F, %s, A[%d]);", t.c_str(), in.dst.reg);
            else
                w_.line("A[%d] %s= %s;", in.dst.reg, in.op == m68k_op::adda ? "+" : "-", t.c_str());
            return true;
        }
        case m68k_op::cmp:
        case m68k_op::cmpi:
        case m68k_op::cmpm: {
            charge_insn(in, base);
            location src = prepare(in.src, size);
            std::string s = load(src, size);
            location dst = prepare(in.dst, size);
            std::string d = load(dst, size);
            w_.line("cmp%d(F, %s, %s);", bits, s.c_str(), d.c_str());
            return true;
        }
        case m68k_op::addx:
        case m68k_op::subx:
        case m68k_op::abcd:
        case m68k_op::sbcd: {
            charge_insn(in, base);
            location src = prepare(in.src, size);
            std::string s = load(src, size);
            location dst = prepare(in.dst, size);
            std::string d = load(dst, size);
            std::string r = w_.temp("r");
            switch (in.op) {
            case m68k_op::addx: w_.line("const uint32_t %s = m68k::addx<%d>(F, %s, %s);", r.c_str(), bits, s.c_str(), d.c_str()); break;
            case m68k_op::subx: w_.line("const uint32_t %s = m68k::subx<%d>(F, %s, %s);", r.c_str(), bits, s.c_str(), d.c_str()); break;
            case m68k_op::abcd: w_.line("const uint32_t %s = abcd8(F, %s, %s);", r.c_str(), s.c_str(), d.c_str()); break;
            default: w_.line("const uint32_t %s = m68k::sbcd(F, %s, %s);", r.c_str(), s.c_str(), d.c_str()); break;
            }
            store(dst, size, r);
            return true;
        }
        case m68k_op::neg:
        case m68k_op::negx:
        case m68k_op::not_: {
            charge_insn(in, base);
            location dst = prepare(in.dst, size);
            std::string d = load(dst, size);
            std::string r = w_.temp("r");
            if (in.op == m68k_op::neg)
                w_.line("const uint32_t %s = m68k::neg<%d>(F, %s);", r.c_str(), bits, d.c_str());
            else if (in.op == m68k_op::negx)
                w_.line("const uint32_t %s = m68k::negx<%d>(F, %s);", r.c_str(), bits, d.c_str());
            else {
                w_.line("const uint32_t %s = ~%s;", r.c_str(), d.c_str());
                w_.line("m68k::set_logic_flags<%d>(F, %s);", bits, r.c_str());
            }
            store(dst, size, r);
            return true;
        }
        case m68k_op::clr: {
            charge_insn(in, base);
            location dst = prepare(in.dst, size);
            store(dst, size, "0u");
            w_.line("F.flag_n = 0; F.flag_z = 1; F.flag_v = 0; F.flag_c = 0;");
            return true;
        }
        case m68k_op::tst: {
            charge_insn(in, base);
            location src = prepare(in.src, size);
            w_.line("m68k::set_logic_flags<%d>(F, %s);", bits, load(src, size).c_str());
            return true;
        }
        case m68k_op::nbcd: {
            charge_insn(in, base);
            location dst = prepare(in.dst, 1);
            std::string d = load(dst, 1);
            w_.line("uint32_t r = 0;");
            w_.open("if (m68k::nbcd(F, %s, &r))", d.c_str());
            store(dst, 1, "r");
            w_.close();
            return true;
        }
        case m68k_op::tas: {
            charge_insn(in, base);
            location dst = prepare(in.dst, 1);
            std::string d = load(dst, 1);
            w_.line("m68k::set_logic_flags<8>(F, %s);", d.c_str());
            store(dst, 1, format("(%s | 0x80u)", d.c_str()));
            return true;
        }
        case m68k_op::scc: {
            charge_insn(in, base);
            location dst = prepare(in.dst, 1);
            store(dst, 1, format("(m68k::condition_true(F, %d) ? 0xFFu : 0u)", in.cond));
            return true;
        }
        case m68k_op::mulu:
        case m68k_op::muls: {
            charge_insn(in, base);
            location src = prepare(in.src, 2);
            std::string s = load(src, 2);
            w_.line("D[%d] = m68k::%s(F, %s, D[%d]);", in.dst.reg, in.op == m68k_op::mulu ? "mulu" : "muls",
                    s.c_str(), in.dst.reg);
            return true;
        }
        case m68k_op::divu:
        case m68k_op::divs: {
            charge(base, 1);
            flush();
            location src = prepare(in.src, 2);
            std::string s = load(src, 2);
            w_.line("uint32_t quotient = D[%d];", in.dst.reg);
            w_.open("if (!m68k::%s(F, %s, &quotient))", in.op == m68k_op::divu ? "divu" : "divs", s.c_str());
            raise(5, next);
            w_.close();
            w_.line("D[%d] = quotient;", in.dst.reg);
            return true;
        }
        case m68k_op::chk: {
            charge(base, 1);
            flush();
            location src = prepare(in.src, 2);
            std::string s = load(src, 2);
            w_.open("if (m68k::chk(F, D[%d], %s))", in.dst.reg, s.c_str());
            raise(6, next);
            w_.close();
            return true;
        }
        case m68k_op::btst: case m68k_op::bchg: case m68k_op::bclr: case m68k_op::bset: {
            charge_insn(in, base);
            const bool reg_dst = in.dst.mode == m68k_ea::dreg;
            const uint32_t modulo = reg_dst ? 31 : 7;
            std::string bit = in.src.mode == m68k_ea::imm ? hex(in.src.value & modulo)
                                                          : format("(D[%d] & %uu)", in.src.reg, modulo);
            location dst = prepare(in.dst, reg_dst ? 4 : 1);
            std::string d = load(dst, reg_dst ? 4 : 1);
            w_.line("m68k::bit_test(F, %s, %s);", d.c_str(), bit.c_str());
            if (in.op == m68k_op::btst) return true;
            const char* expr = in.op == m68k_op::bchg ? "%s ^ (1u << %s)"
                               : in.op == m68k_op::bclr ? "%s & ~(1u << %s)" : "%s | (1u << %s)";
            store(dst, reg_dst ? 4 : 1, format(expr, d.c_str(), bit.c_str()));
            return true;
        }
        case m68k_op::asl: case m68k_op::asr: case m68k_op::lsl: case m68k_op::lsr:
        case m68k_op::roxl: case m68k_op::roxr: case m68k_op::rol: case m68k_op::ror:
            return shift(in, base);
        }
        return false;
    }

    bool shift(const m68k_insn& in, uint32_t base) {
        const char* name = "";
        switch (in.op) {
        case m68k_op::asl: name = "asl"; break;
        case m68k_op::asr: name = "asr"; break;
        case m68k_op::lsl: name = "lsl"; break;
        case m68k_op::lsr: name = "lsr"; break;
        case m68k_op::roxl: name = "roxl"; break;
        case m68k_op::roxr: name = "roxr"; break;
        case m68k_op::rol: name = "rol"; break;
        default: name = "ror"; break;
        }
        if (in.dst.mode != m68k_ea::dreg) {  // memory: a word by one
            charge_insn(in, base);
            location dst = prepare(in.dst, 2);
            std::string d = load(dst, 2);
            store(dst, 2, format("m68k::%s<16>(F, %s, 1)", name, d.c_str()));
            return true;
        }
        const int bits = in.size * 8;
        std::string count;
        if (in.src.mode == m68k_ea::imm) {
            charge(base + uint64_t(m68k::shift_count_cycles(in.src.value)), 1);
            count = hex(in.src.value);
        } else {
            charge(base, 1);
            count = format("(D[%d] & 63u)", in.src.reg);
            w_.line("cpu_state.cycles += m68k::shift_count_cycles(D[%d]);", in.src.reg);
        }
        location dst = prepare(in.dst, in.size);
        store(dst, in.size, format("m68k::%s<%d>(F, D[%d], %s)", name, bits, in.dst.reg, count.c_str()));
        return true;
    }

    bool movem(const m68k_insn& in, uint32_t base) {
        const int size = in.size;
        const uint16_t mask = in.reg_mask;
        charge(base + uint64_t(m68k::movem_register_cycles(mask, size == 4)), 1);
        flush();
        auto reg = [](int i) { return format("%c[%d]", i < 8 ? 'D' : 'A', i & 7); };
        // An empty list in a control mode moves nothing and changes nothing.
        const m68k_ea mode = in.dst.mode != m68k_ea::none ? in.dst.mode : in.src.mode;
        if (mask == 0 && mode != m68k_ea::predec && mode != m68k_ea::postinc) return true;
        if (in.dst.mode != m68k_ea::none) {  // registers to memory
            if (in.dst.mode == m68k_ea::predec) {
                const int an = in.dst.reg;
                w_.line("uint32_t address = A[%d];", an);
                // Bit 0 selects A7 ... bit 15 D0; stored from A7 down to D0.
                // An itself changes only at the end, so its old value is stored.
                for (int bit = 0; bit < 16; ++bit) {
                    if (!(mask & (1u << bit))) continue;
                    const int r = 15 - bit;
                    std::string value = reg(r);
                    if (size == 4) {
                        w_.line("write16(address - 2, %s);", value.c_str());
                        w_.line("write16(address - 4, %s >> 16);", value.c_str());
                        w_.line("address -= 4;");
                    } else {
                        w_.line("address -= 2;");
                        w_.line("write16(address, %s);", value.c_str());
                    }
                }
                w_.line("A[%d] = address;", an);
            } else {
                w_.line("uint32_t address = %s;", control_address(in.dst).c_str());
                for (int r = 0; r < 16; ++r) {
                    if (!(mask & (1u << r))) continue;
                    w_.line("write%d(address, %s);", size * 8, reg(r).c_str());
                    w_.line("address += %d;", size);
                }
            }
            return true;
        }
        // memory to registers
        const bool postinc = in.src.mode == m68k_ea::postinc;
        if (postinc)
            w_.line("uint32_t address = A[%d];", in.src.reg);
        else
            w_.line("uint32_t address = %s;", control_address(in.src).c_str());
        for (int r = 0; r < 16; ++r) {
            if (!(mask & (1u << r))) continue;
            if (size == 2)
                w_.line("%s = uint32_t(int32_t(int16_t(read16(address))));", reg(r).c_str());
            else
                w_.line("%s = read32(address);", reg(r).c_str());
            w_.line("address += %d;", size);
        }
        if (postinc) w_.line("A[%d] = address;", in.src.reg);
        return true;
    }

    bool movep(const m68k_insn& in, uint32_t base) {
        charge(base, 1);
        flush();
        const bool to_memory = in.dst.mode == m68k_ea::disp;
        const m68k_operand& mem = to_memory ? in.dst : in.src;
        const int dreg = to_memory ? in.src.reg : in.dst.reg;
        w_.line("const uint32_t address = A[%d] + %s;", mem.reg, hex(uint32_t(mem.disp)).c_str());
        const int bytes = in.size;
        if (to_memory) {
            for (int i = 0; i < bytes; ++i)
                w_.line("write8(address + %d, D[%d] >> %d);", 2 * i, dreg, 8 * (bytes - 1 - i));
        } else {
            w_.line("uint32_t value = 0;");
            for (int i = 0; i < bytes; ++i) w_.line("value = (value << 8) | read8(address + %d);", 2 * i);
            if (bytes == 2)
                w_.line("D[%d] = (D[%d] & 0xFFFF0000u) | value;", dreg, dreg);
            else
                w_.line("D[%d] = value;", dreg);
        }
        return true;
    }
};

}  // namespace

namespace {

// Replaces each marker line with the given lines, at the marker's indent.
std::string fill_marker(const std::string& text, const char* marker, const std::vector<std::string>& lines) {
    std::string out;
    size_t pos = 0;
    const std::string m = marker;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size() - 1;
        const std::string line = text.substr(pos, end + 1 - pos);
        const size_t at = line.find(m);
        if (at != std::string::npos && line.compare(at, std::string::npos, m + "\n") == 0) {
            for (const std::string& l : lines) out += line.substr(0, at) + l + "\n";
        } else {
            out += line;
        }
        pos = end + 1;
    }
    return out;
}

// True when the routine's text assigns to the register (name "D[3]"), or
// passes it to a stack helper, which moves it.
bool changes_register(const std::string& text, const std::string& name) {
    for (const char* op : {" = ", " += ", " -= "})
        if (text.find(name + op) != std::string::npos) return true;
    return text.find("(" + name + ",") != std::string::npos || text.find("(" + name + ")") != std::string::npos;
}

}  // namespace

void emit_routine(code_writer& out, const routine_plan& plan, const program_analysis& analysis,
                  opcode_cycles_fn opcode_cycles) {
    code_writer body;
    routine_emitter(body, plan, analysis, opcode_cycles).run();
    const std::string& text = body.text();
    // The registers the routine names are loaded; those it changes are
    // stored back.
    std::vector<std::string> loads, stores;
    for (char bank : {'D', 'A'}) {
        for (int n = 0; n < 8; ++n) {
            const std::string name = format("%c[%d]", bank, n);
            if (text.find(name) == std::string::npos) continue;
            const char* field = bank == 'D' ? "d_reg" : "a_reg";
            loads.push_back(format("%s = cpu_state.%s[%d];", name.c_str(), field, n));
            if (changes_register(text, name))
                stores.push_back(format("cpu_state.%s[%d] = %s;", field, n, name.c_str()));
        }
    }
    stores.push_back("store_flags(F);");
    out.raw(fill_marker(fill_marker(text, load_marker, loads), sync_marker, stores));
}
