/*
 * Holds the fixed facts about each 68000 operation and answers questions about a decoded
 * instruction from them. A constant table has one row per operation, found by using the
 * operation's number as the index, and a compile-time check keeps the two in step. The flag query
 * starts from the row and then adjusts it for the instruction's condition or operand modes, since
 * some forms touch fewer flags than the row allows. The control-flow queries need only the row's
 * flow value, while the memory query combines the row with both operand modes. There is no mutable
 * state, so the queries can be made in any order.
 */
#include "lib/m68k_interp/m68k_isa.h"

#include <cstddef>

namespace {

using o = m68k_op;
using f = m68k_flow;
using a = m68k_access;
using g = m68k_flag_form;
using k = m68k_family;

// Short names for the table's read, written and changed columns. Written means set in every case,
// so the old value is lost; changed also takes in flags that may be left as they were. A flag that
// is changed but not written can still carry an earlier instruction's value past this one.
constexpr uint8_t none = 0;
// As a read set it marks operations that take the whole old value, such as ANDI, ORI and EORI to
// CCR or SR, which combine it with the operand. MOVE to SR, RTE and STOP replace the flags
// outright, so they have it under written only.
constexpr uint8_t all = flags_all;
// Everything but X. Moves, logic, compares and multiplies leave X alone, so one of them can stand
// between two steps of an ADDX or SUBX chain without losing the carry.
constexpr uint8_t nzvc = flags_nzvc;
// Read by the extended and decimal operations (ADDX, SUBX, NEGX, ABCD, SBCD, NBCD): X is the carry
// or borrow coming in, and Z counts as read because a zero result leaves the old Z standing.
constexpr uint8_t xz = flag_bit_x | flag_bit_z;
// The written set that goes with xz, 16 + 8 + 2 + 1 = 27. Z is left out because these operations
// clear it on a nonzero result and otherwise keep it, so that after a multi-word chain Z tells
// whether the whole number was zero. Their changed set still includes Z.
constexpr uint8_t xnvc = flag_bit_x | flag_bit_n | flag_bit_v | flag_bit_c;
// Used by CHK alone, as what it sets in every case; N appears only in its changed set.
constexpr uint8_t zvc = flag_bit_z | flag_bit_v | flag_bit_c;
// The bit operations report the old state of the tested bit in Z and leave the other four flags
// alone.
constexpr uint8_t z = flag_bit_z;
// TRAPV's read set: whether it traps depends on V and nothing else.
constexpr uint8_t v = flag_bit_v;

// clang-format off
constexpr m68k_op_row rows[] = {
    // op            flow          read  written changed form          src        dst        stack  addr   family                ops      vector
    {o::invalid,     f::invalid,   none, none,   none,   g::fixed,     a::none,   a::none,   false, false, k::exception_or_sr,   nullptr, 4},
    {o::line_a,      f::exception, none, none,   none,   g::fixed,     a::none,   a::none,   false, false, k::exception_or_sr,   nullptr, 10},
    {o::line_f,      f::exception, none, none,   none,   g::fixed,     a::none,   a::none,   false, false, k::exception_or_sr,   nullptr, 11},

    {o::move,        f::next,      none, nzvc,   nzvc,   g::fixed,     a::read,   a::write,  false, false, k::move,              nullptr, 0},
    {o::movea,       f::next,      none, none,   none,   g::fixed,     a::read,   a::write,  false, false, k::move,              nullptr, 0},
    {o::moveq,       f::next,      none, nzvc,   nzvc,   g::fixed,     a::read,   a::write,  false, false, k::move,              nullptr, 0},
    {o::movem,       f::next,      none, none,   none,   g::fixed,     a::read,   a::write,  false, false, k::movem,             nullptr, 0},
    {o::movep,       f::next,      none, none,   none,   g::fixed,     a::read,   a::write,  false, false, k::movep,             nullptr, 0},
    {o::lea,         f::next,      none, none,   none,   g::fixed,     a::read,   a::write,  false, true,  k::move,              nullptr, 0},
    {o::pea,         f::next,      none, none,   none,   g::fixed,     a::read,   a::none,   true,  true,  k::move,              nullptr, 0},
    {o::link,        f::next,      none, none,   none,   g::fixed,     a::read,   a::modify, true,  false, k::move,              nullptr, 0},
    {o::unlk,        f::next,      none, none,   none,   g::fixed,     a::none,   a::modify, true,  false, k::move,              nullptr, 0},
    {o::exg,         f::next,      none, none,   none,   g::fixed,     a::modify, a::modify, false, false, k::move,              nullptr, 0},
    {o::swap,        f::next,      none, nzvc,   nzvc,   g::fixed,     a::none,   a::modify, false, false, k::unary,             nullptr, 0},

    {o::move_from_sr, f::next,     all,  none,   none,   g::fixed,     a::none,   a::write,  false, false, k::exception_or_sr,   nullptr, 0},
    {o::move_to_sr,  f::sr_write,  none, all,    all,    g::fixed,     a::read,   a::none,   false, false, k::exception_or_sr,   nullptr, 0},
    {o::move_to_ccr, f::next,      none, all,    all,    g::fixed,     a::read,   a::none,   false, false, k::exception_or_sr,   nullptr, 0},
    {o::move_usp,    f::next,      none, none,   none,   g::fixed,     a::read,   a::write,  false, false, k::exception_or_sr,   nullptr, 0},

    {o::add,         f::next,      none, all,    all,    g::fixed,     a::read,   a::modify, false, false, k::arithmetic,        "add",   0},
    {o::adda,        f::next,      none, none,   none,   g::fixed,     a::read,   a::modify, false, false, k::arithmetic,        nullptr, 0},
    {o::addi,        f::next,      none, all,    all,    g::fixed,     a::read,   a::modify, false, false, k::arithmetic,        "add",   0},
    {o::addq,        f::next,      none, all,    all,    g::quick,     a::read,   a::modify, false, false, k::arithmetic,        "add",   0},
    {o::addx,        f::next,      xz,   xnvc,   all,    g::fixed,     a::read,   a::modify, false, false, k::arithmetic,        "addx",  0},

    {o::sub,         f::next,      none, all,    all,    g::fixed,     a::read,   a::modify, false, false, k::arithmetic,        "sub",   0},
    {o::suba,        f::next,      none, none,   none,   g::fixed,     a::read,   a::modify, false, false, k::arithmetic,        nullptr, 0},
    {o::subi,        f::next,      none, all,    all,    g::fixed,     a::read,   a::modify, false, false, k::arithmetic,        "sub",   0},
    {o::subq,        f::next,      none, all,    all,    g::quick,     a::read,   a::modify, false, false, k::arithmetic,        "sub",   0},
    {o::subx,        f::next,      xz,   xnvc,   all,    g::fixed,     a::read,   a::modify, false, false, k::arithmetic,        "subx",  0},

    {o::cmp,         f::next,      none, nzvc,   nzvc,   g::fixed,     a::read,   a::read,   false, false, k::arithmetic,        nullptr, 0},
    {o::cmpa,        f::next,      none, nzvc,   nzvc,   g::fixed,     a::read,   a::read,   false, false, k::arithmetic,        nullptr, 0},
    {o::cmpi,        f::next,      none, nzvc,   nzvc,   g::fixed,     a::read,   a::read,   false, false, k::arithmetic,        nullptr, 0},
    {o::cmpm,        f::next,      none, nzvc,   nzvc,   g::fixed,     a::read,   a::read,   false, false, k::arithmetic,        nullptr, 0},

    {o::neg,         f::next,      none, all,    all,    g::fixed,     a::none,   a::modify, false, false, k::unary,             "neg",   0},
    {o::negx,        f::next,      xz,   xnvc,   all,    g::fixed,     a::none,   a::modify, false, false, k::unary,             "negx",  0},
    {o::clr,         f::next,      none, nzvc,   nzvc,   g::fixed,     a::none,   a::write,  false, false, k::unary,             nullptr, 0},
    {o::not_,        f::next,      none, nzvc,   nzvc,   g::fixed,     a::none,   a::modify, false, false, k::unary,             "not_",  0},
    {o::tst,         f::next,      none, nzvc,   nzvc,   g::fixed,     a::read,   a::none,   false, false, k::unary,             nullptr, 0},
    {o::ext,         f::next,      none, nzvc,   nzvc,   g::fixed,     a::none,   a::modify, false, false, k::unary,             nullptr, 0},

    {o::and_,        f::next,      none, nzvc,   nzvc,   g::fixed,     a::read,   a::modify, false, false, k::arithmetic,        "and_",  0},
    {o::andi,        f::next,      none, nzvc,   nzvc,   g::fixed,     a::read,   a::modify, false, false, k::arithmetic,        "and_",  0},
    {o::or_,         f::next,      none, nzvc,   nzvc,   g::fixed,     a::read,   a::modify, false, false, k::arithmetic,        "or_",   0},
    {o::ori,         f::next,      none, nzvc,   nzvc,   g::fixed,     a::read,   a::modify, false, false, k::arithmetic,        "or_",   0},
    {o::eor,         f::next,      none, nzvc,   nzvc,   g::fixed,     a::read,   a::modify, false, false, k::arithmetic,        "eor",   0},
    {o::eori,        f::next,      none, nzvc,   nzvc,   g::fixed,     a::read,   a::modify, false, false, k::arithmetic,        "eor",   0},

    {o::andi_ccr,    f::next,      all,  all,    all,    g::fixed,     a::read,   a::none,   false, false, k::exception_or_sr,   nullptr, 0},
    {o::ori_ccr,     f::next,      all,  all,    all,    g::fixed,     a::read,   a::none,   false, false, k::exception_or_sr,   nullptr, 0},
    {o::eori_ccr,    f::next,      all,  all,    all,    g::fixed,     a::read,   a::none,   false, false, k::exception_or_sr,   nullptr, 0},
    {o::andi_sr,     f::sr_write,  all,  all,    all,    g::fixed,     a::read,   a::none,   false, false, k::exception_or_sr,   nullptr, 0},
    {o::ori_sr,      f::sr_write,  all,  all,    all,    g::fixed,     a::read,   a::none,   false, false, k::exception_or_sr,   nullptr, 0},
    {o::eori_sr,     f::sr_write,  all,  all,    all,    g::fixed,     a::read,   a::none,   false, false, k::exception_or_sr,   nullptr, 0},

    {o::mulu,        f::next,      none, nzvc,   nzvc,   g::fixed,     a::read,   a::modify, false, false, k::multiply_divide,   nullptr, 0},
    {o::muls,        f::next,      none, nzvc,   nzvc,   g::fixed,     a::read,   a::modify, false, false, k::multiply_divide,   nullptr, 0},
    // A zero divisor changes no flag; an overflow only V.
    {o::divu,        f::resumable, none, none,   nzvc,   g::fixed,     a::read,   a::modify, false, false, k::multiply_divide,   nullptr, 0},
    {o::divs,        f::resumable, none, none,   nzvc,   g::fixed,     a::read,   a::modify, false, false, k::multiply_divide,   nullptr, 0},

    // Z is only cleared.
    {o::abcd,        f::next,      xz,   xnvc,   all,    g::fixed,     a::read,   a::modify, false, false, k::arithmetic,        nullptr, 0},
    {o::sbcd,        f::next,      xz,   xnvc,   all,    g::fixed,     a::read,   a::modify, false, false, k::arithmetic,        nullptr, 0},
    {o::nbcd,        f::next,      xz,   xnvc,   all,    g::fixed,     a::none,   a::modify, false, false, k::unary,             nullptr, 0},

    {o::btst,        f::next,      none, z,      z,      g::fixed,     a::read,   a::read,   false, false, k::bit_operation,     nullptr, 0},
    {o::bchg,        f::next,      none, z,      z,      g::fixed,     a::read,   a::modify, false, false, k::bit_operation,     "bchg",  0},
    {o::bclr,        f::next,      none, z,      z,      g::fixed,     a::read,   a::modify, false, false, k::bit_operation,     "bclr",  0},
    {o::bset,        f::next,      none, z,      z,      g::fixed,     a::read,   a::modify, false, false, k::bit_operation,     "bset",  0},
    {o::tas,         f::next,      none, nzvc,   nzvc,   g::fixed,     a::none,   a::modify, false, false, k::unary,             nullptr, 0},
    {o::scc,         f::next,      none, none,   none,   g::condition, a::none,   a::write,  false, false, k::unary,             nullptr, 0},

    {o::asl,         f::next,      none, all,    all,    g::shift,     a::read,   a::modify, false, false, k::shift,             "asl",   0},
    {o::asr,         f::next,      none, all,    all,    g::shift,     a::read,   a::modify, false, false, k::shift,             "asr",   0},
    {o::lsl,         f::next,      none, all,    all,    g::shift,     a::read,   a::modify, false, false, k::shift,             "lsl",   0},
    {o::lsr,         f::next,      none, all,    all,    g::shift,     a::read,   a::modify, false, false, k::shift,             "lsr",   0},
    {o::roxl,        f::next,      flag_bit_x, all, all, g::shift,     a::read,   a::modify, false, false, k::shift,             "roxl",  0},
    {o::roxr,        f::next,      flag_bit_x, all, all, g::shift,     a::read,   a::modify, false, false, k::shift,             "roxr",  0},
    {o::rol,         f::next,      none, nzvc,   nzvc,   g::shift,     a::read,   a::modify, false, false, k::shift,             "rol",   0},
    {o::ror,         f::next,      none, nzvc,   nzvc,   g::shift,     a::read,   a::modify, false, false, k::shift,             "ror",   0},

    {o::bra,         f::jump,      none, none,   none,   g::fixed,     a::none,   a::none,   false, false, k::control_flow,      nullptr, 0},
    {o::bsr,         f::call,      none, none,   none,   g::fixed,     a::none,   a::none,   true,  false, k::control_flow,      nullptr, 0},
    {o::bcc,         f::branch,    none, none,   none,   g::condition, a::none,   a::none,   false, false, k::control_flow,      nullptr, 0},
    {o::dbcc,        f::branch,    none, none,   none,   g::condition, a::none,   a::modify, false, false, k::control_flow,      nullptr, 0},
    {o::jmp,         f::jump_ea,   none, none,   none,   g::fixed,     a::read,   a::none,   false, true,  k::control_flow,      nullptr, 0},
    {o::jsr,         f::call_ea,   none, none,   none,   g::fixed,     a::read,   a::none,   true,  true,  k::control_flow,      nullptr, 0},
    {o::rts,         f::ret,       none, none,   none,   g::fixed,     a::none,   a::none,   true,  false, k::control_flow,      nullptr, 0},
    {o::rte,         f::ret,       none, all,    all,    g::fixed,     a::none,   a::none,   true,  false, k::control_flow,      nullptr, 0},
    {o::rtr,         f::ret,       none, all,    all,    g::fixed,     a::none,   a::none,   true,  false, k::control_flow,      nullptr, 0},
    {o::trap,        f::trap,      none, none,   none,   g::fixed,     a::read,   a::none,   false, false, k::exception_or_sr,   nullptr, 32},
    {o::trapv,       f::trapv,     v,    none,   none,   g::fixed,     a::none,   a::none,   false, false, k::exception_or_sr,   nullptr, 0},
    // N only when it traps.
    {o::chk,         f::resumable, none, zvc,    nzvc,   g::fixed,     a::read,   a::read,   false, false, k::multiply_divide,   nullptr, 0},

    {o::illegal,     f::exception, none, none,   none,   g::fixed,     a::none,   a::none,   false, false, k::exception_or_sr,   nullptr, 4},
    {o::nop,         f::next,      none, none,   none,   g::fixed,     a::none,   a::none,   false, false, k::control_flow,      nullptr, 0},
    {o::reset,       f::next,      none, none,   none,   g::fixed,     a::none,   a::none,   false, false, k::control_flow,      nullptr, 0},
    {o::stop,        f::sr_write,  none, all,    all,    g::fixed,     a::read,   a::none,   false, false, k::exception_or_sr,   nullptr, 0},
};
// clang-format on

constexpr bool in_order() {
    // A row's position has to equal its operation's number, because m68k_row indexes without
    // searching. Two swapped rows would otherwise compile and quietly give each operation the
    // other's flags and flow.
    for (std::size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i)
        if (std::size_t(rows[i].op) != i) return false;
    // The loop alone would accept a table cut short at the end, since the rows that remain still
    // match their positions. Requiring the last row to be stop fixes the length as well. An
    // operation placed after stop in the enum needs this line changed along with its new row.
    return std::size_t(rows[sizeof rows / sizeof rows[0] - 1].op) == std::size_t(m68k_op::stop);
}
// Evaluated while compiling, so a misplaced or missing row stops the build and nothing is checked
// at run time.
static_assert(in_order(), "one row per operation, in the order of m68k_op");

}  // namespace

// A plain array index with no range check: op must be one of the operations that have a row. The
// reference is to constant static data, so callers may keep it for as long as they like.
const m68k_op_row& m68k_row(m68k_op op) { return rows[std::size_t(op)]; }

// Gives the flags a condition looks at, not whether it holds. Conditions come in pairs, an even
// number and its opposite one above it, and both test the same flags, so each pair shares one
// result: NE (6) and EQ (7) both give Z, which is 4.
uint8_t m68k_condition_flags(int cond) {
    // Only the low four bits count, so any int is accepted: 22 is handled as 6, NE.
    switch (cond & 15) {
    // T and F look at no flag. A DBcc with condition F therefore loops on its counter alone, and
    // an earlier flag result is not needed on its account.
    case 0:                                                // T
    case 1: return 0;                                      // F
    // HI holds when C and Z are both clear and LS when either is set, so both flags are needed: 1
    // + 4 = 5.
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
    // The signed comparisons test whether N equals V, so neither flag is enough alone: 8 + 2 = 10.
    case 12:                                               // GE
    case 13: return flag_bit_n | flag_bit_v;               // LT
    // After the mask only 14 and 15 get here. They add Z to the signed test, 8 + 2 + 4 = 14,
    // because GT also needs the operands to differ and LE also accepts equality.
    default: return flag_bit_n | flag_bit_v | flag_bit_z;  // GT, LE
    }
}

// The row describes the operation in general; this narrows or fills it in for one instruction. Use
// it rather than the row's own flag columns whenever the instruction is at hand, as the row gives
// Bcc, DBcc and Scc no read flags at all.
m68k_flag_use m68k_flags_of(const m68k_insn& insn) {
    const m68k_op_row& row = m68k_row(insn.op);
    // The order of the initialisers has to follow the fields of m68k_flag_use: read, written,
    // changed. All three are bytes, so a mix-up would compile.
    m68k_flag_use use{row.flags_read, row.flags_written, row.flags_changed};
    switch (row.flag_form) {
    case m68k_flag_form::fixed: break;
    // Only the read set is replaced. The rows with this form write and change no flags, and that
    // holds for any condition.
    case m68k_flag_form::condition: use.read = m68k_condition_flags(insn.cond); break;
    case m68k_flag_form::quick:
        // ADDQ and SUBQ to an address register leave the condition codes untouched, so all three
        // sets become empty. With any other destination the row's full set stands.
        if (insn.dst.mode == m68k_ea::areg) use = {};
        break;
    case m68k_flag_form::shift:
        // A data register shifted by a count that is not immediate may be shifted by 0, which
        // leaves X as it was but still sets N, Z, V and C. X is therefore taken out of written, 31
        // becoming 15 for ASL, and stays in changed. For ROL and ROR the mask has no effect, as
        // their written set never had X.
        if (insn.dst.mode == m68k_ea::dreg && insn.src.mode != m68k_ea::imm)
            use.written &= uint8_t(~flag_bit_x);
        break;
    }
    // After these adjustments a flag missing from changed is sure to survive the instruction, and
    // one present in written is sure to be replaced by it.
    return use;
}

// Calls and TRAP give false although their handler or routine normally returns to the next
// instruction, because other code runs first. SR writes and TRAPV give false too, even though they
// can continue at the next instruction.
bool m68k_runs_on(m68k_flow flow) {
    return flow == m68k_flow::next || flow == m68k_flow::resumable || flow == m68k_flow::branch;
}

// BRA is the one flow that is false here and in m68k_runs_on: it never falls through, but its
// target is a constant. A conditional branch is also false here, since both of its ways on are
// known in advance.
bool m68k_leaves(m68k_flow flow) { return !m68k_runs_on(flow) && flow != m68k_flow::jump; }

// Answers for the instruction's operands and its use of the stack. The words an exception pushes
// on entry are not covered, so TRAP's row has no stack mark.
bool m68k_accesses_memory(const m68k_insn& insn) {
    const m68k_op_row& row = m68k_row(insn.op);
    // This has to come before the address-only test. PEA and JSR carry both marks: their operand's
    // address is only formed, yet they push a long word, so testing the other mark first would
    // report no memory access.
    if (row.stack) return true;
    // Leaves LEA and JMP, whose operand may have a memory mode such as (A0) although nothing is
    // read from that address.
    if (row.address_only) return false;
    // One memory operand on either side is enough: MOVE from D0 to (A1) gives true through its
    // destination. Immediate operands do not count, although they are fetched with the
    // instruction.
    return m68k_is_memory(insn.src.mode) || m68k_is_memory(insn.dst.mode);
}
