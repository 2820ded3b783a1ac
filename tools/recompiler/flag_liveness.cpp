#include "tools/recompiler/flag_liveness.h"

#include <set>
#include <vector>

uint8_t condition_flags(int cond) {
    switch (cond & 15) {
    case 0:                                                // T
    case 1: return 0;                                      // F
    case 2:                                                // HI
    case 3: return flag_bit_c | flag_bit_z;                // LS
    case 4:                                                // CC
    case 5: return flag_bit_c;                             // CS
    case 6:                                                // NE
    case 7: return flag_bit_z;                             // EQ
    case 8:                                                // VC
    case 9: return flag_bit_v;                             // VS
    case 10:                                               // PL
    case 11: return flag_bit_n;                            // MI
    case 12:                                               // GE
    case 13: return flag_bit_n | flag_bit_v;               // LT
    default: return flag_bit_n | flag_bit_v | flag_bit_z;  // GT, LE
    }
}

namespace {

// Instructions whose code always leaves the routine: every flag is live there.
bool always_leaves(m68k_op op) {
    switch (op) {
    case m68k_op::trap:
    case m68k_op::trapv:
    case m68k_op::stop:
    case m68k_op::move_to_sr:
    case m68k_op::andi_sr:
    case m68k_op::ori_sr:
    case m68k_op::eori_sr:
    case m68k_op::invalid:
    case m68k_op::illegal:
    case m68k_op::line_a:
    case m68k_op::line_f:
    case m68k_op::rte:
    case m68k_op::rts:
    case m68k_op::rtr:
    case m68k_op::bsr:
    case m68k_op::jsr:
    case m68k_op::jmp: return true;
    default: return false;
    }
}

}  // namespace

flag_effect flag_effect_of(const m68k_insn& in) {
    if (always_leaves(in.op)) return {flags_all, 0};
    const uint8_t xz = flag_bit_x | flag_bit_z;
    const uint8_t xnvc = flag_bit_x | flag_bit_n | flag_bit_v | flag_bit_c;
    switch (in.op) {
    case m68k_op::move:
    case m68k_op::moveq:
    case m68k_op::tst:
    case m68k_op::clr:
    case m68k_op::and_:
    case m68k_op::andi:
    case m68k_op::or_:
    case m68k_op::ori:
    case m68k_op::eor:
    case m68k_op::eori:
    case m68k_op::not_:
    case m68k_op::swap:
    case m68k_op::ext:
    case m68k_op::tas:
    case m68k_op::mulu:
    case m68k_op::muls:
    case m68k_op::cmp:
    case m68k_op::cmpi:
    case m68k_op::cmpm:
    case m68k_op::cmpa: return {0, flags_nzvc};
    case m68k_op::add:
    case m68k_op::addi:
    case m68k_op::sub:
    case m68k_op::subi:
    case m68k_op::neg: return {0, flags_all};
    case m68k_op::addq:
    case m68k_op::subq:
        if (in.dst.mode == m68k_ea::areg) return {};
        return {0, flags_all};
    case m68k_op::addx:
    case m68k_op::subx:
    case m68k_op::negx:
    case m68k_op::abcd:
    case m68k_op::sbcd:
    case m68k_op::nbcd: return {xz, xnvc};  // Z only cleared
    case m68k_op::btst:
    case m68k_op::bchg:
    case m68k_op::bclr:
    case m68k_op::bset: return {0, flag_bit_z};
    case m68k_op::asl:
    case m68k_op::asr:
    case m68k_op::lsl:
    case m68k_op::lsr:
        // A count from a register may be 0, which keeps X.
        if (in.dst.mode == m68k_ea::dreg && in.src.mode != m68k_ea::imm) return {0, flags_nzvc};
        return {0, flags_all};
    case m68k_op::rol:
    case m68k_op::ror: return {0, flags_nzvc};
    case m68k_op::roxl:
    case m68k_op::roxr:
        if (in.dst.mode == m68k_ea::dreg && in.src.mode != m68k_ea::imm)
            return {flag_bit_x, flags_nzvc};
        return {flag_bit_x, flags_all};
    case m68k_op::scc:
    case m68k_op::bcc:
    case m68k_op::dbcc: return {condition_flags(in.cond), 0};
    case m68k_op::move_to_ccr: return {0, flags_all};
    case m68k_op::andi_ccr:
    case m68k_op::ori_ccr:
    case m68k_op::eori_ccr: return {flags_all, flags_all};
    case m68k_op::move_from_sr:
    // Instructions that may leave the routine (exceptions).
    case m68k_op::chk:
    case m68k_op::divu:
    case m68k_op::divs: return {flags_all, 0};
    default: return {};  // no flags: LEA, MOVEA, ADDA, MOVEM, BRA, ...
    }
}

namespace {

// True when control can run on to the next instruction after in (as the
// emitter writes it: the exits end their code).
bool runs_on(const m68k_insn& in) { return in.op != m68k_op::bra && !always_leaves(in.op); }

}  // namespace

std::map<uint32_t, uint8_t> flags_live_after(const routine_plan& plan,
                                             const program_analysis& analysis) {
    const std::set<uint32_t> code(plan.code.begin(), plan.code.end());
    const size_t n = plan.code.size();
    std::map<uint32_t, size_t> index;
    for (size_t i = 0; i < n; ++i) index[plan.code[i]] = i;

    // Each instruction's successors inside the routine, and whether it can
    // leave after its own effect.
    std::vector<std::vector<size_t>> successors(n);
    std::vector<uint8_t> leaves(n, 0);
    std::vector<flag_effect> effect(n);
    for (size_t i = 0; i < n; ++i) {
        const m68k_insn& in = analysis.insns.at(plan.code[i]);
        effect[i] = flag_effect_of(in);
        auto to = [&](uint32_t address) {
            if (code.count(address)) successors[i].push_back(index[address]);
            else leaves[i] = 1;
        };
        if (in.op == m68k_op::bra || in.op == m68k_op::bcc || in.op == m68k_op::dbcc) {
            to(in.target);
            if (in.target <= in.address) leaves[i] = 1;  // the deadline test
        }
        if (runs_on(in)) to(next_address(in));
    }

    std::vector<uint8_t> live_after(n, 0);
    bool changed = true;
    while (changed) {
        changed = false;
        for (size_t k = n; k-- > 0;) {
            uint8_t out = leaves[k] ? uint8_t(flags_all) : uint8_t(0);
            for (size_t s : successors[k])
                out |= effect[s].reads | (live_after[s] & ~effect[s].writes);
            if (out != live_after[k]) {
                live_after[k] = out;
                changed = true;
            }
        }
    }
    std::map<uint32_t, uint8_t> result;
    for (size_t i = 0; i < n; ++i) result[plan.code[i]] = live_after[i];
    return result;
}
