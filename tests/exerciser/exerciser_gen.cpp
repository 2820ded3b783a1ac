// Writes the 68000 instruction exerciser: a cartridge program that executes
// the valid opcode words of the plain 68000, every form of them. After
// each test the flags are pushed, and every few tests a call to a checkpoint
// routine ends the block so that verify replay compares the registers.
// Output: the program ROM file, a miss file naming the places where
// execution resumes after exceptions and computed jumps, and a listing of
// the tests.
//
//   exerciser_gen OUT_PROM MISS_FILE LISTING [--sample N]
//
// --sample N keeps, of the opcode words of each form, the first and every
// Nth (1: every word). A form is what the translation of a word depends
// on (see form_of); the generator fails when a form of the valid words is
// left untested.
//
// The program, in order: start-up (counters cleared, the data area filled
// with a pattern, a wait for the vertical blank); one test per opcode word
// kept, other than the branches, MULU, MULS and Scc, each with its operands
// arranged (memory operands in work RAM, boundary values, shift counts,
// divisors, jump targets, exception handlers that return past the
// instruction); every condition and 8-bit displacement of Bcc/BRA/BSR as
// chains of taken branches and runs of untaken ones; DBcc; index registers
// from data registers; then MULU, MULS and Scc, and every condition under
// every flag combination; user mode entered by RTE, MOVE to SR, ANDI and
// EORI and left by TRAP; STOP and a polling loop ended by the vertical blank
// interrupt; illegal words and lines A and F. At the end it checks its
// exception counts and shows a green backdrop, "EXERCISER DONE" (red on
// failure) and two timing figures: one for the tests before the STOP among
// the opcode words, one for those from it to the DBcc and index tests. A
// run whose cycle charges differ from the interpreter's shows other
// figures; MULU, MULS and Scc, which the interpreter alone charges by their
// operands, are outside both.
//
// Work RAM: $100000-$10BFFF data, A0-A6 at $101000 + n * $600, user stack
// below $106F00, supervisor stack below $107F00, a RAM stub at $10E000,
// counters from $10F000.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "lib/m68k_interp/m68k_decode.h"
#include "testcart/host/rom_pack.h"

namespace {

// ---- memory layout ----

constexpr uint32_t data_start = 0x100000;  // filled with a pattern at start
constexpr uint32_t data_end = 0x10C000;
constexpr uint32_t canon_a_base = 0x101000;  // A0..A6 = base + n * 0x600
constexpr uint32_t canon_a_step = 0x600;
constexpr uint32_t usp_top = 0x106F00;
constexpr uint32_t ram_stub = 0x10E000;  // code that tests through A7 jump to
constexpr uint32_t ssp_top = 0x107F00;

// Counters and variables, above everything the tests can reach.
constexpr uint32_t var_base = 0x10F000;
enum counter : uint32_t {
    cnt_illegal = var_base + 0x00,   // illegal instruction (vector 4)
    cnt_zero_div = var_base + 0x04,  // 5
    cnt_chk = var_base + 0x08,       // 6
    cnt_trapv = var_base + 0x0C,     // 7
    cnt_priv = var_base + 0x10,      // 8
    cnt_line_a = var_base + 0x14,    // 10
    cnt_line_f = var_base + 0x18,    // 11
    cnt_trap = var_base + 0x1C,      // 32-47
    cnt_vblank = var_base + 0x20,    // level 1
    cnt_other = var_base + 0x24,     // anything else: a failure
    var_capture = var_base + 0x2C,   // a stack pointer saved by a test
    var_done = var_base + 0x30,      // completion signature
    var_checkpoints = var_base + 0x34,
    var_escape = var_base + 0x38,  // where the vertical blank handler returns to; 0: back
    var_timing = var_base + 0x3C,  // word: timing figure of the tests from the first STOP on
    var_timing_before_stop = var_base + 0x3E,  // word: timing figure of the tests before it
};
constexpr uint32_t done_signature = 0x600DC0DE;

constexpr uint32_t code_start = 0x000200;
constexpr uint32_t low_stub_rts = 0x000180;  // RTS reachable by (xxx).W
constexpr uint32_t low_stub_jmp = 0x000182;  // JMP (xxx).L, patched per use
constexpr uint32_t low_sr_value = 0x000188;  // word read by MOVE (xxx).W,SR
constexpr uint32_t image_size = 0x100000;

constexpr uint16_t sr_value = 0x2700;  // supervisor, interrupts masked
constexpr uint16_t op_illegal = 0x4AFC;

// ---- the image being assembled ----

struct image {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(image_size, 0xFF);
    uint32_t pc = 0;
    bool overflow = false;

    void put16_at(uint32_t a, uint16_t v) {
        if (a + 2 > image_size) {
            overflow = true;
            return;
        }
        bytes[a] = uint8_t(v >> 8);
        bytes[a + 1] = uint8_t(v);
    }
    uint16_t get16(uint32_t a) const {
        if (a + 2 > image_size) return 0xFFFF;
        return uint16_t(bytes[a] << 8 | bytes[a + 1]);
    }
    void w16(uint16_t v) {
        put16_at(pc, v);
        pc += 2;
    }
    void w32(uint32_t v) {
        w16(uint16_t(v >> 16));
        w16(uint16_t(v));
    }
};

image img;
std::vector<uint32_t> misses;
std::string listing;
uint32_t checkpoint_addr = 0;

void note(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void note(const char* fmt, ...) {
    char text[256];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    listing += text;
}

// ---- the few instructions the scaffolding needs, encoded by hand ----

void moveq(int n, int8_t v) { img.w16(uint16_t(0x7000 | n << 9 | uint8_t(v))); }
void move_l_imm_d(int n, uint32_t v) {
    img.w16(uint16_t(0x203C | n << 9));
    img.w32(v);
}
void move_w_imm_d(int n, uint16_t v) {
    img.w16(uint16_t(0x303C | n << 9));
    img.w16(v);
}
void lea_abs(int n, uint32_t a) {
    img.w16(uint16_t(0x41F9 | n << 9));
    img.w32(a);
}
void jsr_abs(uint32_t a) {
    img.w16(0x4EB9);
    img.w32(a);
}
void pea_abs(uint32_t a) {
    img.w16(0x4879);
    img.w32(a);
}
void move_ccr(uint16_t v) {
    img.w16(0x44FC);
    img.w16(v);
}
void move_sr(uint16_t v) {
    img.w16(0x46FC);
    img.w16(v);
}
void push_w_imm(uint16_t v) {
    img.w16(0x3F3C);
    img.w16(v);
}
void move_w_imm_abs(uint16_t v, uint32_t a) {
    img.w16(0x33FC);
    img.w16(v);
    img.w32(a);
}
void move_l_imm_abs(uint32_t v, uint32_t a) {
    img.w16(0x23FC);
    img.w32(v);
    img.w32(a);
}
void addq_l_abs(int q, uint32_t a) {
    img.w16(uint16_t(0x50B9 | (q & 7) << 9));
    img.w32(a);
}
void cmpi_l_abs(uint32_t v, uint32_t a) {
    img.w16(0x0CB9);
    img.w32(v);
    img.w32(a);
}
void movem_l_load_abs(uint16_t mask, uint32_t a) {
    img.w16(0x4CF9);
    img.w16(mask);
    img.w32(a);
}
void move_l_a7_abs(uint32_t a) {
    img.w16(0x23CF);
    img.w32(a);
}
void kick_watchdog() {
    img.w16(0x13C0);
    img.w32(0x300001);
}  // MOVE.B D0,$300001
void rte() { img.w16(0x4E73); }
void rts() { img.w16(0x4E75); }
void stop(uint16_t v) {
    img.w16(0x4E72);
    img.w16(v);
}
void bra_s(int d) { img.w16(uint16_t(0x6000 | uint8_t(d))); }

// A branch with a 16-bit displacement to a known or later-patched target.
uint32_t branch_w(int cond, uint32_t target = 0) {
    uint32_t at = img.pc;
    img.w16(uint16_t(0x6000 | cond << 8));
    img.w16(uint16_t(target - (at + 2)));
    return at;
}
void patch_branch_w(uint32_t at, uint32_t target) {
    img.put16_at(at + 2, uint16_t(target - (at + 2)));
}

void checkpoint() { jsr_abs(checkpoint_addr); }
void resume_here() { misses.push_back(img.pc); }

// STOP until the next vertical blank: the time afterwards is the same in
// every run, whatever ran before.
void wait_for_vblank() {
    move_w_imm_abs(7, 0x3C000C);  // no interrupt request pending
    stop(0x2000);
    resume_here();
    move_sr(sr_value);
    resume_here();
}

// The timing figure of the tests since the last wait for the vertical
// blank, stored as a word at `figure`: the count left in a loop of one
// DBRA that runs until the next vertical blank. Native code and the
// interpreter take the interrupt after the same number of DBRAs, so the
// figures of two runs agree exactly when every instruction before the
// loop was charged the same. Changes D1.
void measure_time(uint32_t figure) {
    const uint32_t escape_patch = img.pc;
    move_l_imm_abs(0, var_escape);
    move_w_imm_abs(7, 0x3C000C);
    moveq(1, -1);
    move_sr(0x2000);
    resume_here();
    const uint32_t loop = img.pc;
    img.w16(0x51C9);  // DBRA D1,loop
    img.w16(uint16_t(loop - img.pc));
    img.put16_at(escape_patch + 2, uint16_t(img.pc >> 16));
    img.put16_at(escape_patch + 4, uint16_t(img.pc));
    resume_here();
    move_sr(sr_value);
    resume_here();
    img.w16(0x33C1);  // MOVE.W D1,figure
    img.w32(figure);
}

// ---- cycles of operand values ----

template <typename T, size_t N>
T cycle(const T (&values)[N], uint32_t& counter) {
    return values[counter++ % N];
}

const uint32_t d_tables[][8] = {
    {0x00000000, 0x00000001, 0x0000007F, 0x00000080, 0x00007FFF, 0x00008000, 0xFFFFFFFF,
     0x80000000},
    {0x7FFFFFFF, 0x000000FF, 0x0000FFFF, 0x12345678, 0xFFFF8000, 0xFFFFFF80, 0x00010000,
     0xDEADBEEF},
    {0x00000002, 0xFFFFFFFE, 0x55555555, 0xAAAAAAAA, 0x00000099, 0x00000045, 0x0000001F,
     0x00000020},
    {0x80000001, 0x7FFF7FFF, 0x01010101, 0x00000000, 0xFFFFFFFF, 0x0000003F, 0x00000040,
     0x87654321},
    {0x00000010, 0x00000009, 0x00000090, 0x00009999, 0xC0000000, 0x40000000, 0x0000FF00,
     0x00FF00FF},
};
constexpr int d_table_count = int(sizeof d_tables / sizeof d_tables[0]);
uint32_t d_table_addr[d_table_count];  // each: 8 data values, then A0..A6
uint32_t canon_a_table;                // A0..A6

uint32_t canon_a(int n) { return canon_a_base + uint32_t(n) * canon_a_step; }

const uint16_t ccr_values[] = {0x00, 0x1F, 0x04, 0x10, 0x11, 0x08, 0x0A, 0x02,
                               0x01, 0x15, 0x0E, 0x1B, 0x03, 0x0C, 0x19, 0x06};

// ---- register tracking ----

struct reg_state {
    bool known[8];
    uint32_t value[8];
    bool user = false;
};
reg_state regs;

uint32_t stack_top() { return regs.user ? usp_top : ssp_top; }

void reset_all_regs(int table) {
    movem_l_load_abs(0x7FFF, d_table_addr[table]);
    lea_abs(7, stack_top());
    for (int n = 0; n < 7; ++n) {
        regs.known[n] = true;
        regs.value[n] = canon_a(n);
    }
    regs.known[7] = true;
    regs.value[7] = stack_top();
}

bool a_reg_needs_restore(int n) {
    if (n == 7)
        return !regs.known[7] || regs.value[7] > stack_top() || regs.value[7] < stack_top() - 0x400;
    return !regs.known[n] || (regs.value[n] & 1) || regs.value[n] < canon_a(n) - 0x400 ||
           regs.value[n] > canon_a(n) + 0x400;
}

bool any_restore_needed() {
    for (int n = 0; n < 8; ++n)
        if (a_reg_needs_restore(n)) return true;
    return false;
}

// After the checkpoint: A registers put back where the next tests need them.
void restore_a_regs() {
    for (int n = 0; n < 8; ++n) {
        if (!a_reg_needs_restore(n)) continue;
        const uint32_t v = n == 7 ? stack_top() : canon_a(n);
        lea_abs(n, v);
        regs.known[n] = true;
        regs.value[n] = v;
    }
}

// Before the checkpoint: a stack pointer the test set to anything is saved
// and replaced, since the checkpoint call pushes on it.
void secure_stack() {
    if (!regs.known[7] || (regs.value[7] & 1)) {
        move_l_a7_abs(var_capture);
        lea_abs(7, stack_top());
        regs.known[7] = true;
        regs.value[7] = stack_top();
    }
}

// ---- the generic opcode test ----

struct fetch_context {
    uint32_t address;
    const std::vector<uint16_t>* words;
};

uint16_t fetch_words(const void* context, uint32_t address) {
    const fetch_context* c = static_cast<const fetch_context*>(context);
    const uint32_t i = (address - c->address) / 2;
    return i < c->words->size() ? (*c->words)[i] : 0;
}

m68k_insn decode_words(uint32_t address, const std::vector<uint16_t>& words) {
    fetch_context c{address, &words};
    m68k_insn insn;
    m68k_decode(address, fetch_words, &c, &insn);
    return insn;
}

// The decoding of an opcode word with zero extension words: its operation,
// size and operand modes.
m68k_insn probe_opcode(uint32_t address, uint16_t opcode) {
    return decode_words(address, {opcode, 0, 0, 0, 0, 0});
}

bool quick_immediate(const m68k_insn& in) {
    switch (in.op) {
    case m68k_op::addq:
    case m68k_op::subq:
    case m68k_op::moveq:
    case m68k_op::trap: return true;
    case m68k_op::asl:
    case m68k_op::asr:
    case m68k_op::lsl:
    case m68k_op::lsr:
    case m68k_op::roxl:
    case m68k_op::roxr:
    case m68k_op::rol:
    case m68k_op::ror: return in.src.mode == m68k_ea::imm;
    default: return false;
    }
}

bool is_bit_op(m68k_op op) {
    return op == m68k_op::btst || op == m68k_op::bchg || op == m68k_op::bclr || op == m68k_op::bset;
}

// ---- forms ----

// What the translation of an opcode word depends on: the operation, size,
// operand modes and condition; the number in a quick field (shift count,
// ADDQ and SUBQ data, TRAP vector); A7 as an address operand (the stack
// pointer, and byte steps of 2); one register named by both operands.
struct form {
    m68k_op op;
    uint8_t size;
    m68k_ea src, dst;
    uint8_t cond;
    uint32_t quick;
    bool src_a7, dst_a7, same_reg;
    auto operator<=>(const form&) const = default;
};

// 'D' or 'A' for an operand that names a register, 0 otherwise.
char register_file(const m68k_operand& o) {
    switch (o.mode) {
    case m68k_ea::dreg: return 'D';
    case m68k_ea::areg:
    case m68k_ea::ind:
    case m68k_ea::postinc:
    case m68k_ea::predec:
    case m68k_ea::disp:
    case m68k_ea::index: return 'A';
    default: return 0;
    }
}

form form_of(const m68k_insn& in) {
    const char src_file = register_file(in.src), dst_file = register_file(in.dst);
    const bool quick = quick_immediate(in) && in.op != m68k_op::moveq;
    return form{in.op,
                in.size,
                in.src.mode,
                in.dst.mode,
                uint8_t(in.op == m68k_op::scc ? in.cond : 0),
                quick ? in.src.value : 0,
                src_file == 'A' && in.src.reg == 7,
                dst_file == 'A' && in.dst.reg == 7,
                src_file && src_file == dst_file && in.src.reg == in.dst.reg};
}

// The forms of the instructions written, in supervisor (false) and user
// (true) state.
std::set<std::pair<bool, form>> placed_forms;

// The opcode words offered for one part of the program, by form: of each
// form's words the first and every Nth are tested.
struct form_sample {
    int every;
    std::map<form, std::pair<uint16_t, int>> offered;  // first word, words seen

    bool keep(uint16_t opcode, const m68k_insn& probe) {
        auto& [first, seen] = offered.try_emplace(form_of(probe), opcode, 0).first->second;
        return seen++ % every == 0;
    }
    // Names each form offered that no instruction written in the given
    // state has; true when there is none.
    bool all_placed(const char* part, bool user) const;
};

// Value choices for extension words.
uint32_t n_disp, n_index, n_absw, n_absl, n_pcd, n_imm, n_mask, n_bit, n_ccr, n_count, n_div, n_chk,
    n_link;

const int16_t disp_even[] = {0, 2, -2, 0x100, -0x100, 0x7E, -0x80, 0x1FE, 4, -0x200};
const int16_t disp_odd[] = {1, -1, 0x101, -0xFF, 3};
const int8_t d8_even[] = {0, 2, -2, 0x7E, -0x80, 0x10, -0x20, 6};
const uint16_t absw_values[] = {0x0100, 0x7FFE, 0x8000, 0xFFF0, 0x0000, 0x0200};
const uint32_t absl_values[] = {0x101200, 0x102C00, 0x103404, 0x104FFE,
                                0x100800, 0x105500, 0x10A000};
const int16_t pcd_values[] = {2, -2, 0x100, -0x100, 0x7FFE, -0x8000, 0, 0x40};
const uint32_t imm_b[] = {0x00, 0x01, 0x7F, 0x80, 0xFF, 0x55, 0x0F, 0x99};
const uint32_t imm_w[] = {0x0000, 0x0001, 0x7FFF, 0x8000, 0xFFFF, 0x1234, 0x00FF, 0x9999};
const uint32_t imm_l[] = {0x00000000, 0x00000001, 0x7FFFFFFF, 0x80000000,
                          0xFFFFFFFF, 0x12345678, 0x0000FFFF, 0x00010000};
const uint16_t movem_masks[] = {0xFFFF, 0x0000, 0x0001, 0x8000, 0x7FFF, 0x00FF,
                                0xFF00, 0x5555, 0xAAAA, 0x0180, 0x8001};
const uint16_t bit_numbers[] = {0, 7, 31, 8, 33, 15, 1, 16, 255};
const int8_t shift_counts[] = {0, 1, 5, 31, 32, 33, 63, 64, 8, 16, 17, 15, 2, 65};
const uint32_t dividends[] = {0x80000000, 0xFFFFFFFF, 100,      0x7FFFFFFF, 0x00010000,
                              0xFFFF0000, 0,          12345678, 0xFFFFFFF6};
const uint32_t divisors[] = {0, 1, 0xFFFF, 7, 0x8000, 2, 0x7FFF, 0xFFFE, 3};
const uint32_t chk_values[] = {0, 0xFFFF, 5, 0x7FFF, 0x8000, 100, 0x12340001, 0xFFFFFFFF};
const int16_t link_values[] = {0, -8, 8, -0x100, -2, 0x10};

// Index extension word using an address register, word or long.
uint16_t index_ext(int8_t d8, bool allow_long) {
    const uint32_t k = n_index++;
    const int reg = int(k % 8);
    const bool is_long = allow_long && (k / 8) % 3 == 1;
    return uint16_t(0x8000 | reg << 12 | (is_long ? 0x0800 : 0) | uint8_t(d8));
}

int32_t sext16(uint32_t v) { return int32_t(int16_t(uint16_t(v))); }

// Chooses the extension words of one operand.
void operand_ext(const m68k_operand& op, int size, bool quick, std::vector<uint16_t>& ext,
                 bool even_only) {
    switch (op.mode) {
    case m68k_ea::disp: {
        const bool odd = size == 1 && !even_only && n_disp % 4 == 3;
        ext.push_back(uint16_t(odd ? cycle(disp_odd, n_disp) : cycle(disp_even, n_disp)));
        break;
    }
    case m68k_ea::index: {
        int8_t d8 = cycle(d8_even, n_disp);
        if (size == 1 && !even_only && n_disp % 5 == 0) d8 = int8_t(d8 + 1);
        ext.push_back(index_ext(d8, true));
        break;
    }
    case m68k_ea::abs_w: ext.push_back(cycle(absw_values, n_absw)); break;
    case m68k_ea::abs_l: {
        uint32_t a = cycle(absl_values, n_absl);
        if (size == 1 && !even_only && n_absl % 3 == 0) a += 1;
        ext.push_back(uint16_t(a >> 16));
        ext.push_back(uint16_t(a));
        break;
    }
    case m68k_ea::pc_disp: ext.push_back(uint16_t(cycle(pcd_values, n_pcd))); break;
    case m68k_ea::pc_index: ext.push_back(index_ext(cycle(d8_even, n_disp), false)); break;
    case m68k_ea::imm:
        if (quick) break;
        if (size == 4) {
            const uint32_t v = cycle(imm_l, n_imm);
            ext.push_back(uint16_t(v >> 16));
            ext.push_back(uint16_t(v));
        } else {
            ext.push_back(uint16_t(size == 1 ? cycle(imm_b, n_imm) : cycle(imm_w, n_imm)));
        }
        break;
    default: break;
    }
}

// The address a memory operand refers to, from the tracked registers.
bool operand_address(const m68k_operand& op, int size, uint32_t& address) {
    const int r = op.reg;
    switch (op.mode) {
    case m68k_ea::ind:
    case m68k_ea::postinc: address = regs.value[r]; return true;
    case m68k_ea::predec:
        address = regs.value[r] - uint32_t(r == 7 && size == 1 ? 2 : size);
        return true;
    case m68k_ea::disp: address = regs.value[r] + uint32_t(op.disp); return true;
    case m68k_ea::index: {
        const uint32_t rv = regs.value[op.index_reg & 7];
        const uint32_t iv = op.index_long ? rv : uint32_t(sext16(rv));
        address = regs.value[r] + uint32_t(op.disp) + iv;
        return true;
    }
    case m68k_ea::abs_l: address = op.value; return true;
    default: return false;
    }
}

int count_bits(uint16_t m) {
    int n = 0;
    for (; m; m &= uint16_t(m - 1)) ++n;
    return n;
}

// Applies the effects of a test on the address registers to the tracking.
void track(const m68k_insn& in) {
    auto step = [&](const m68k_operand& op, int size) {
        const int r = op.reg;
        const uint32_t d = uint32_t(r == 7 && size == 1 ? 2 : size);
        if (op.mode == m68k_ea::postinc) regs.value[r] += d;
        if (op.mode == m68k_ea::predec) regs.value[r] -= d;
    };
    auto lose = [&](int r) { regs.known[r & 7] = false; };
    switch (in.op) {
    case m68k_op::movem: {
        const int bytes = count_bits(in.reg_mask) * in.size;
        if (in.src.mode != m68k_ea::none && in.dst.mode == m68k_ea::none) {
            // memory to registers: A registers in the mask are loaded
            for (int b = 8; b < 16; ++b)
                if (in.reg_mask & (1 << b)) lose(b - 8);
            if (in.src.mode == m68k_ea::postinc) {
                regs.known[in.src.reg] = true;
                regs.value[in.src.reg] += uint32_t(bytes);
            }
        } else if (in.dst.mode == m68k_ea::predec) {
            regs.value[in.dst.reg] -= uint32_t(bytes);
        }
        return;
    }
    case m68k_op::exg:
        if (in.src.mode == m68k_ea::areg) lose(in.src.reg);
        if (in.dst.mode == m68k_ea::areg) lose(in.dst.reg);
        return;
    case m68k_op::link:
    case m68k_op::unlk:
        lose(in.dst.mode == m68k_ea::areg ? in.dst.reg : in.src.reg);
        lose(7);
        return;
    case m68k_op::pea: regs.value[7] -= 4; return;
    default: break;
    }
    const int size = in.size ? in.size : 2;
    step(in.src, size);
    step(in.dst, size);
    if (in.dst.mode == m68k_ea::areg) lose(in.dst.reg);
}

// Sizes of the operands as they touch memory, for the tracking of (An)+ and -(An).
void emit_listing(uint32_t at, const m68k_insn& in) {
    char text[96];
    m68k_format(&in, text, sizeof text);
    note("%06X  %s\n", at, text);
}

// Writes the instruction at the current address; returns its decoding.
m68k_insn put_insn(uint16_t opcode, const std::vector<uint16_t>& ext) {
    const uint32_t at = img.pc;
    std::vector<uint16_t> words{opcode};
    words.insert(words.end(), ext.begin(), ext.end());
    for (uint16_t w : words) img.w16(w);
    m68k_insn in = decode_words(at, words);
    if (in.length != words.size() * 2) {
        fprintf(stderr, "error: opcode %04X: %zu words chosen, decoded length %d\n", opcode,
                words.size(), in.length);
        exit(1);
    }
    emit_listing(at, in);
    placed_forms.insert({regs.user, form_of(in)});
    return in;
}

bool form_sample::all_placed(const char* part, bool user) const {
    int missing = 0;
    for (const auto& [f, words] : offered) {
        if (placed_forms.count({user, f})) continue;
        const m68k_insn probe = probe_opcode(0, words.first);
        char text[96];
        m68k_format(&probe, text, sizeof text);
        fprintf(stderr, "error: %s: no test of the form of %04X (%s)\n", part, words.first, text);
        ++missing;
    }
    return missing == 0;
}

// The extension words of an instruction, in stream order.
std::vector<uint16_t> choose_ext(const m68k_insn& probe, bool even_only) {
    std::vector<uint16_t> ext;
    const int size = probe.size;
    if (probe.op == m68k_op::movem) {
        ext.push_back(cycle(movem_masks, n_mask));
        const m68k_operand& mem = probe.src.mode != m68k_ea::none ? probe.src : probe.dst;
        operand_ext(mem, size, false, ext, true);
        return ext;
    }
    if (is_bit_op(probe.op) && probe.src.mode == m68k_ea::imm) {
        ext.push_back(cycle(bit_numbers, n_bit));
        operand_ext(probe.dst, 1, false, ext, even_only);
        return ext;
    }
    if (probe.op == m68k_op::link) {
        ext.push_back(uint16_t(cycle(link_values, n_link)));
        return ext;
    }
    if (probe.op == m68k_op::stop) {
        ext.push_back(0x2000);
        return ext;
    }
    int src_size = size;
    if (probe.op == m68k_op::andi_ccr || probe.op == m68k_op::ori_ccr ||
        probe.op == m68k_op::eori_ccr)
        src_size = 1;
    if (probe.op == m68k_op::chk || probe.op == m68k_op::divu || probe.op == m68k_op::divs ||
        probe.op == m68k_op::mulu || probe.op == m68k_op::muls || probe.op == m68k_op::move_to_ccr)
        src_size = 2;
    operand_ext(probe.src, src_size, quick_immediate(probe), ext, even_only);
    operand_ext(probe.dst, size, false, ext, even_only);
    return ext;
}

// Replaces the index register of an index extension word by Dn.L (set to 0
// by the caller) and its displacement.
uint16_t zero_index_ext(int dreg, int8_t d8) { return uint16_t(dreg << 12 | 0x0800 | uint8_t(d8)); }

// Control transfers: the target is arranged to be the next instruction (JMP)
// or an RTS that returns to it (JSR).
void test_jump(const m68k_insn& probe) {
    const bool call = probe.op == m68k_op::jsr;
    const m68k_ea mode = probe.src.mode;
    const int r = probe.src.reg;
    std::vector<uint16_t> ext;
    uint32_t inline_stub = 0;
    const bool via_stack_pointer =
        r == 7 && (mode == m68k_ea::ind || mode == m68k_ea::disp || mode == m68k_ea::index);
    if (via_stack_pointer) {
        // A7 must stay in RAM for the call's push: the target is a stub
        // written to RAM, run by the interpreter.
        const uint32_t length = mode == m68k_ea::ind ? 2 : 4;
        const uint32_t pre = call ? 8 : 8 + 10;
        const uint32_t after = img.pc + pre + (mode == m68k_ea::index ? 2 : 0) + 6 + length;
        if (call) {
            move_w_imm_abs(0x4E75, ram_stub);
        } else {
            move_w_imm_abs(0x4EF9, ram_stub);
            move_l_imm_abs(after, ram_stub + 2);
        }
        // The call pushes below A7, which stays at or below the stub.
        uint32_t base = ram_stub;
        if (mode == m68k_ea::disp) {
            int16_t d = cycle(disp_even, n_disp);
            if (call && d < 0) d = int16_t(-d);
            ext.push_back(uint16_t(d));
            base -= uint32_t(int32_t(d));
        } else if (mode == m68k_ea::index) {
            int8_t d8 = cycle(d8_even, n_disp);
            if (call && d8 < 0) d8 = d8 == -128 ? 126 : int8_t(-d8);
            moveq(0, 0);
            ext.push_back(zero_index_ext(0, d8));
            base -= uint32_t(int32_t(d8));
        }
        lea_abs(7, base);
        put_insn(probe.opcode, ext);
        if (img.pc != after) {
            fprintf(stderr, "error: jump scaffolding misplaced at %06X\n", after);
            exit(1);
        }
        resume_here();
        regs.known[7] = false;
        return;
    }
    if (call && (mode == m68k_ea::pc_disp || mode == m68k_ea::pc_index || mode == m68k_ea::ind ||
                 mode == m68k_ea::disp || mode == m68k_ea::index)) {
        bra_s(2);
        inline_stub = img.pc;
        rts();
    }
    // Length of the jump itself, to know where it ends.
    int length = 2;
    if (mode == m68k_ea::abs_l) length = 6;
    else if (mode != m68k_ea::ind) length = 4;
    // Scaffolding before the jump, then its address.
    int pre_len = 0;
    if (mode == m68k_ea::ind || mode == m68k_ea::disp) pre_len = 6;
    if (mode == m68k_ea::index) pre_len = 8;
    if (mode == m68k_ea::pc_index) pre_len = 2;
    const uint32_t at = img.pc + uint32_t(pre_len);
    const uint32_t after = at + uint32_t(length);
    uint32_t target = call ? (inline_stub ? inline_stub : low_stub_rts) : after;
    switch (mode) {
    case m68k_ea::ind: lea_abs(r, target); break;
    case m68k_ea::disp: {
        const int16_t d = cycle(disp_even, n_disp);
        lea_abs(r, target - uint32_t(int32_t(d)));
        ext.push_back(uint16_t(d));
        break;
    }
    case m68k_ea::index: {
        const int8_t d8 = cycle(d8_even, n_disp);
        moveq(r, 0);
        lea_abs(r, target - uint32_t(int32_t(d8)));
        ext.push_back(zero_index_ext(r, d8));
        break;
    }
    case m68k_ea::abs_w:
        if (!call) {
            img.put16_at(low_stub_jmp, 0x4EF9);
            img.put16_at(low_stub_jmp + 2, uint16_t(after >> 16));
            img.put16_at(low_stub_jmp + 4, uint16_t(after));
            target = low_stub_jmp;
        }
        ext.push_back(uint16_t(target));
        break;
    case m68k_ea::abs_l:
        ext.push_back(uint16_t(target >> 16));
        ext.push_back(uint16_t(target));
        break;
    case m68k_ea::pc_disp: ext.push_back(uint16_t(target - (at + 2))); break;
    case m68k_ea::pc_index:
        moveq(0, 0);
        ext.push_back(zero_index_ext(0, int8_t(target - (at + 2))));
        break;
    default: break;
    }
    if (img.pc != at) {
        fprintf(stderr, "error: jump scaffolding misplaced at %06X\n", at);
        exit(1);
    }
    m68k_insn in = put_insn(probe.opcode, ext);
    if (call && inline_stub) misses.push_back(inline_stub);
    resume_here();
    if (mode == m68k_ea::ind || mode == m68k_ea::disp || mode == m68k_ea::index)
        regs.known[r] = false;
    (void)in;
}

// MOVE to SR: the value read keeps the supervisor state with interrupts
// masked; only the flags vary.
void test_move_to_sr(const m68k_insn& probe) {
    const uint16_t v = uint16_t(sr_value | cycle(ccr_values, n_ccr));
    std::vector<uint16_t> ext;
    const m68k_operand& s = probe.src;
    switch (s.mode) {
    case m68k_ea::dreg: move_w_imm_d(s.reg, v); break;
    case m68k_ea::imm: ext.push_back(v); break;
    case m68k_ea::abs_w:
        img.put16_at(low_sr_value, v);
        ext.push_back(uint16_t(low_sr_value));
        break;
    case m68k_ea::pc_disp:
        bra_s(2);
        img.w16(v);
        ext.push_back(uint16_t(-4));
        break;
    case m68k_ea::pc_index:
        moveq(0, 0);
        bra_s(2);
        img.w16(v);
        ext.push_back(zero_index_ext(0, -4));
        break;
    default: {
        operand_ext(s, 2, false, ext, true);
        if (s.mode == m68k_ea::index) ext[0] &= 0xF7FF;  // word index: stays in RAM
        std::vector<uint16_t> words{probe.opcode};
        words.insert(words.end(), ext.begin(), ext.end());
        m68k_insn in = decode_words(img.pc, words);
        uint32_t address = 0;
        if (!operand_address(in.src, 2, address)) {
            fprintf(stderr, "error: no address for MOVE to SR operand\n");
            exit(1);
        }
        move_w_imm_abs(v, address);
        break;
    }
    }
    m68k_insn in = put_insn(probe.opcode, ext);
    track(in);
}

// Sets up the registers a test reads where their values matter.
void prepare_operands(const m68k_insn& in) {
    switch (in.op) {
    case m68k_op::asl:
    case m68k_op::asr:
    case m68k_op::lsl:
    case m68k_op::lsr:
    case m68k_op::roxl:
    case m68k_op::roxr:
    case m68k_op::rol:
    case m68k_op::ror:
        if (in.src.mode == m68k_ea::dreg) moveq(in.src.reg, cycle(shift_counts, n_count));
        if (in.op == m68k_op::roxl || in.op == m68k_op::roxr) move_ccr(cycle(ccr_values, n_ccr));
        break;
    case m68k_op::divu:
    case m68k_op::divs:
        move_l_imm_d(in.dst.reg, cycle(dividends, n_div));
        if (in.src.mode == m68k_ea::dreg && in.src.reg != in.dst.reg)
            move_l_imm_d(in.src.reg, cycle(divisors, n_div));
        break;
    case m68k_op::chk: move_l_imm_d(in.dst.reg, cycle(chk_values, n_chk)); break;
    case m68k_op::addx:
    case m68k_op::subx:
    case m68k_op::negx:
    case m68k_op::abcd:
    case m68k_op::sbcd:
    case m68k_op::nbcd:
    case m68k_op::scc:
    case m68k_op::trapv: move_ccr(cycle(ccr_values, n_ccr)); break;
    default: break;
    }
}

// Divisors for immediate DIVU/DIVS sources.
void choose_special_imm(const m68k_insn& probe, std::vector<uint16_t>& ext) {
    if ((probe.op == m68k_op::divu || probe.op == m68k_op::divs) && probe.src.mode == m68k_ea::imm)
        ext[0] = uint16_t(cycle(divisors, n_div));
    if ((probe.op == m68k_op::andi_sr)) ext[0] = 0xA7E0 | 0x2700;
    if ((probe.op == m68k_op::ori_sr)) ext[0] = 0x0015;
    if ((probe.op == m68k_op::eori_sr)) ext[0] = 0x001F;
}

int expected_priv = 0;
int expected_trap = 0;
int expected_illegal = 0;
int expected_line_a = 0;
int expected_line_f = 0;
int tests_in_group = 0;
int tests_since_checkpoint = 0;
int group_table = 0;

void group_start() {
    if (tests_since_checkpoint) {
        checkpoint();
        tests_since_checkpoint = 0;
    }
    reset_all_regs(group_table);
    group_table = (group_table + 1) % d_table_count;
    move_ccr(cycle(ccr_values, n_ccr));
    tests_in_group = 0;
}

// Ends the block of the tests so far before other code follows.
void flush_tests() {
    if (tests_since_checkpoint == 0) return;
    checkpoint();
    tests_since_checkpoint = 0;
    restore_a_regs();
}

// One test of one opcode word in supervisor or user mode.
void test_opcode(uint16_t opcode) {
    if (tests_in_group >= 48) group_start();
    ++tests_in_group;
    const m68k_insn probe = probe_opcode(img.pc, opcode);
    if (probe.op == m68k_op::trap) ++expected_trap;
    if (probe.op == m68k_op::illegal) ++expected_illegal;

    switch (probe.op) {
    case m68k_op::jmp:
    case m68k_op::jsr: test_jump(probe); break;
    case m68k_op::rts:
        pea_abs(img.pc + 6 + 2);
        put_insn(opcode, {});
        resume_here();
        break;
    case m68k_op::rtr:
        pea_abs(img.pc + 6 + 4 + 2);
        push_w_imm(cycle(ccr_values, n_ccr));
        put_insn(opcode, {});
        resume_here();
        break;
    case m68k_op::rte:
        pea_abs(img.pc + 6 + 4 + 2);
        push_w_imm(uint16_t((regs.user ? 0 : sr_value) | cycle(ccr_values, n_ccr)));
        put_insn(opcode, {});
        resume_here();
        break;
    case m68k_op::stop:
        // The tests so far are timed; the next stretch starts at the wake-up.
        measure_time(var_timing_before_stop);
        move_w_imm_abs(7, 0x3C000C);  // no interrupt request pending
        put_insn(opcode, {0x2000});
        resume_here();
        move_sr(sr_value);
        resume_here();
        break;
    case m68k_op::move_to_sr:
        test_move_to_sr(probe);
        resume_here();
        break;
    default: {
        prepare_operands(probe);
        std::vector<uint16_t> ext = choose_ext(probe, false);
        choose_special_imm(probe, ext);
        m68k_insn in = put_insn(opcode, ext);
        track(in);
        switch (in.op) {
        case m68k_op::trap:
        case m68k_op::illegal:
        case m68k_op::chk:
        case m68k_op::divu:
        case m68k_op::divs:
        case m68k_op::trapv:
        case m68k_op::andi_sr:
        case m68k_op::ori_sr:
        case m68k_op::eori_sr: resume_here(); break;
        default: break;
        }
        break;
    }
    }
    // The flags go to the stack; a checkpoint every few tests, and before
    // registers are put back, ends a block so that verify compares.
    secure_stack();
    img.w16(0x40E7);  // MOVE SR,-(A7)
    regs.value[7] -= 2;
    if (++tests_since_checkpoint >= 6 || any_restore_needed()) {
        checkpoint();
        tests_since_checkpoint = 0;
        restore_a_regs();
    }
}

bool generic_opcode(uint16_t opcode) {
    if (!m68k_opcode_valid(opcode)) return false;
    const m68k_insn probe = probe_opcode(0, opcode);
    switch (probe.op) {
    case m68k_op::bra:
    case m68k_op::bsr:
    case m68k_op::bcc:
    case m68k_op::dbcc: return false;
    default: return true;
    }
}

// ---- branches: every 8-bit displacement of every condition ----

// Flags under which each condition holds, and under which it fails.
uint16_t ccr_for(int cond, bool want) {
    for (uint16_t ccr = 0; ccr < 16; ++ccr) {
        const bool c = ccr & 1, v = ccr & 2, z = ccr & 4, n = ccr & 8;
        bool t = false;
        switch (cond) {
        case 0: t = true; break;
        case 1: t = false; break;
        case 2: t = !c && !z; break;
        case 3: t = c || z; break;
        case 4: t = !c; break;
        case 5: t = c; break;
        case 6: t = !z; break;
        case 7: t = z; break;
        case 8: t = !v; break;
        case 9: t = v; break;
        case 10: t = !n; break;
        case 11: t = n; break;
        case 12: t = n == v; break;
        case 13: t = n != v; break;
        case 14: t = !z && n == v; break;
        case 15: t = z || n != v; break;
        }
        if (t == want) return ccr;
    }
    return 0;
}

void fill_illegal(uint32_t from, uint32_t to) {
    for (uint32_t a = from; a < to; a += 2) img.put16_at(a, op_illegal);
}

// A chain of taken short branches, each landing on the next: forward with
// displacements 2, 4, ... 126, then backward with -4, -6, ... -128.
void branch_chains(int cond) {
    const uint16_t ccr = ccr_for(cond, true);
    // forward
    group_start();
    move_ccr(ccr);
    note("; forward chain, condition %d\n", cond);
    for (int k = 0; k < 63; ++k) {
        const int d = 2 * k + 2;
        const uint32_t at = img.pc;
        img.w16(uint16_t(0x6000 | cond << 8 | d));
        if (cond == 1) misses.push_back(at + 2);
        fill_illegal(at + 2, at + 2 + uint32_t(d));
        img.pc = at + 2 + uint32_t(d);
    }
    regs.known[7] = false;
    secure_stack();
    checkpoint();
    restore_a_regs();
    // backward: positions computed from the landing upwards
    move_ccr(ccr);
    const uint32_t entry = branch_w(0);
    const uint32_t landing = img.pc;
    std::vector<uint32_t> pos(64);
    pos[63] = landing;
    for (int k = 62; k >= 0; --k) {
        const int d = -(4 + 2 * k);
        pos[k] = pos[k + 1] - 2 - uint32_t(d);
    }
    const uint32_t end = pos[0] + 2;
    fill_illegal(landing, end);
    for (int k = 0; k < 63; ++k) {
        const int d = -(4 + 2 * k);
        img.put16_at(pos[k], uint16_t(0x6000 | cond << 8 | uint8_t(d)));
        if (cond == 1) misses.push_back(pos[k] + 2);
    }
    img.pc = landing;
    const uint32_t out = branch_w(0);
    patch_branch_w(entry, pos[0]);
    img.pc = end;
    patch_branch_w(out, end);
    regs.known[7] = false;
    secure_stack();
    checkpoint();
    restore_a_regs();
}

// Every displacement, not taken: the branches run through one after another.
void branch_run_not_taken(int cond) {
    group_start();
    move_ccr(ccr_for(cond, false));
    note("; not-taken run, condition %d\n", cond);
    for (int d = 1; d < 256; ++d) img.w16(uint16_t(0x6000 | cond << 8 | d));
    checkpoint();
}

// 16-bit displacements, taken and not, forward and backward.
void branch_words(int cond) {
    for (int want = 1; want >= 0; --want) {
        if (cond == 0 && !want) continue;
        if (cond == 1 && !want) continue;
        // What a taken branch skips is never run; what a branch not taken
        // runs into is harmless.
        const uint16_t skipped = want ? op_illegal : uint16_t(0x4E71);
        move_ccr(ccr_for(cond, want));
        // forward over one word
        const uint32_t at = img.pc;
        img.w16(uint16_t(0x6000 | cond << 8));
        img.w16(4);
        img.w16(skipped);
        if (cond == 1) misses.push_back(at + 4);
        // a longer forward one
        const uint32_t at2 = img.pc;
        img.w16(uint16_t(0x6000 | cond << 8));
        img.w16(0x102);
        for (uint32_t a = at2 + 4; a < at2 + 2 + 0x102; a += 2) img.put16_at(a, skipped);
        if (cond == 1) misses.push_back(at2 + 4);
        img.pc = at2 + 2 + 0x102;
        if (cond == 1) regs.known[7] = false;
        secure_stack();
        checkpoint();
        restore_a_regs();
        // backward: bra.w over a landing that leaves the test
        move_ccr(ccr_for(cond, want));
        const uint32_t over = branch_w(0);
        const uint32_t landing = img.pc;
        const uint32_t leave = branch_w(0);
        fill_illegal(img.pc, img.pc + 0x100);
        img.pc += 0x100;
        patch_branch_w(over, img.pc);
        const uint32_t b = img.pc;
        img.w16(uint16_t(0x6000 | cond << 8));
        img.w16(uint16_t(landing - (b + 2)));
        if (cond == 1) misses.push_back(b + 4);
        patch_branch_w(leave, img.pc);
        if (cond == 1) regs.known[7] = false;
        secure_stack();
        checkpoint();
        restore_a_regs();
    }
}

void branch_tests() {
    for (int cond = 0; cond < 16; ++cond) {
        branch_chains(cond);
        if (cond >= 2) branch_run_not_taken(cond);
        branch_words(cond);
    }
}

// DBcc: every condition and register, counting loops and immediate exits.
void dbcc_tests() {
    group_start();
    for (int cond = 0; cond < 16; ++cond) {
        for (int reg = 0; reg < 8; ++reg) {
            for (int variant = 0; variant < 3; ++variant) {
                if (variant == 0) moveq(reg, 2);
                else if (variant == 1) moveq(reg, 0);
                else move_l_imm_d(reg, 0x12340003);
                move_ccr(ccr_for(cond, variant == 2));
                const uint32_t loop = img.pc;
                img.w16(0x548E);  // ADDQ.L #2,A6: leaves the flags alone
                const uint32_t at = img.pc;
                img.w16(uint16_t(0x50C8 | cond << 8 | reg));
                img.w16(uint16_t(loop - (at + 2)));
                regs.known[6] = false;
                checkpoint();
                restore_a_regs();
            }
        }
    }
}

// Every condition under every combination of N, Z, V and C.
void condition_tests() {
    group_start();
    for (int cond = 0; cond < 16; ++cond) {
        for (uint16_t ccr = 0; ccr < 32; ccr = uint16_t(ccr + 1)) {
            move_ccr(ccr);
            img.w16(uint16_t(0x50C0 | cond << 8 | (ccr & 7)));  // Scc Dn
            if (ccr % 4 == 3) checkpoint();
        }
        checkpoint();
    }
}

// Index registers from data registers, word and long, with negative values.
void index_tests() {
    group_start();
    const int32_t values[] = {0, 2, -2, 0x100, -0x400, 0x7FFE, -0x8000, 0x12340000};
    for (int i = 0; i < 8; ++i) {
        const int dreg = i;
        const int32_t v = values[i];
        move_l_imm_d(dreg, uint32_t(v));
        const bool is_long = (v & 0xFFFF0000) != 0x12340000;
        const uint16_t ext =
            uint16_t(dreg << 12 | (is_long ? 0x0800 : 0) | uint8_t(int8_t(-4 + 2 * i)));
        // MOVE.L (d8,A2,Dn),(d8,A3,Dn)
        put_insn(0x2000 | 3 << 9 | 6 << 6 | 6 << 3 | 2, {ext, ext});
        // LEA (d8,A4,Dn),A5 then a store through A5
        put_insn(0x4BF4, {ext});
        regs.known[5] = false;
        checkpoint();
        restore_a_regs();
    }
}

// ---- exceptions and modes ----

void enter_user(uint16_t ccr) {
    pea_abs(img.pc + 6 + 4 + 2);
    push_w_imm(ccr);
    rte();
    resume_here();
    regs.user = true;
    regs.known[7] = true;
    regs.value[7] = usp_top;
}

void back_to_supervisor() {
    img.w16(0x4E4F);  // TRAP #15: its handler returns in supervisor state
    ++expected_trap;
    resume_here();
    regs.user = false;
    lea_abs(7, ssp_top);
    regs.value[7] = ssp_top;
}

bool uses_stack_pointer(const m68k_insn& in) {
    auto a7 = [](const m68k_operand& o) {
        switch (o.mode) {
        case m68k_ea::areg:
        case m68k_ea::ind:
        case m68k_ea::postinc:
        case m68k_ea::predec:
        case m68k_ea::disp:
        case m68k_ea::index: return o.reg == 7;
        default: return false;
        }
    };
    return a7(in.src) || a7(in.dst) || in.op == m68k_op::pea || in.op == m68k_op::link ||
           in.op == m68k_op::unlk;
}

bool privileged_or_mode_changing(m68k_op op) {
    switch (op) {
    case m68k_op::move_to_sr:
    case m68k_op::andi_sr:
    case m68k_op::ori_sr:
    case m68k_op::eori_sr:
    case m68k_op::move_usp:
    case m68k_op::reset:
    case m68k_op::rte:
    case m68k_op::stop:
    case m68k_op::trap: return true;
    default: return false;
    }
}

void mode_tests(form_sample& stack_forms) {
    group_start();
    note("; user mode\n");
    lea_abs(6, usp_top);
    img.w16(0x4E66);  // MOVE A6,USP
    lea_abs(6, canon_a(6));
    enter_user(0x0015);
    checkpoint();
    // ordinary work in user mode, including the stack
    for (uint16_t op : {0xD081, 0x80C1, 0x4E41, 0x4E76}) test_opcode(op);
    // every form that works on the stack pointer, which is now the USP
    for (uint32_t op = 0; op < 0x10000; ++op) {
        if (!generic_opcode(uint16_t(op))) continue;
        const m68k_insn p = probe_opcode(0, uint16_t(op));
        if (!uses_stack_pointer(p) || privileged_or_mode_changing(p.op)) continue;
        if (stack_forms.keep(uint16_t(op), p)) test_opcode(uint16_t(op));
    }
    flush_tests();
    // RTR and MOVE to CCR are allowed
    pea_abs(img.pc + 6 + 4 + 2);
    push_w_imm(0xFF1F);
    put_insn(0x4E77, {});
    resume_here();
    checkpoint();
    back_to_supervisor();
    checkpoint();
    // into user mode by MOVE to SR, ANDI and EORI
    move_sr(0x0004);
    resume_here();
    regs.user = true;
    checkpoint();
    back_to_supervisor();
    checkpoint();
    put_insn(0x027C, {0xDFFF});
    resume_here();
    regs.user = true;
    checkpoint();
    back_to_supervisor();
    checkpoint();
    put_insn(0x0A7C, {0x2000});
    resume_here();
    regs.user = true;
    checkpoint();
    back_to_supervisor();
    checkpoint();
    // RTE within supervisor state, changing the interrupt mask
    pea_abs(img.pc + 6 + 4 + 2);
    push_w_imm(0x2513);
    rte();
    resume_here();
    move_sr(sr_value);
    resume_here();
    checkpoint();
    restore_a_regs();
}

// STOP woken by the vertical blank, and a polling loop that only an
// interrupt ends.
void interrupt_tests() {
    group_start();
    for (int i = 0; i < 2; ++i) {
        wait_for_vblank();
        checkpoint();
    }
    // MOVE.L cnt_vblank,D0; enable; loop: CMP.L cnt_vblank,D0; BEQ loop
    img.w16(0x2039);
    img.w32(cnt_vblank);
    move_sr(0x2000);
    resume_here();
    const uint32_t loop = img.pc;
    img.w16(0xB0B9);
    img.w32(cnt_vblank);
    img.w16(uint16_t(0x6700 | uint8_t(loop - (img.pc + 2))));
    move_sr(sr_value);
    resume_here();
    checkpoint();
}

// ILLEGAL, words that are no instruction, and lines A and F.
void exception_tests() {
    group_start();
    int invalid_seen = 0;
    for (uint32_t w = 0; w < 0x10000; ++w) {
        if (m68k_opcode_valid(uint16_t(w)) || (w & 0xF000) == 0xA000 || (w & 0xF000) == 0xF000)
            continue;
        if (invalid_seen++ % 41 != 0) continue;
        put_insn(uint16_t(w), {});
        resume_here();
        ++expected_illegal;
        checkpoint();
    }
    for (uint32_t w = 0xA000; w < 0xB000; w += 0x8F) {
        put_insn(uint16_t(w), {});
        resume_here();
        ++expected_line_a;
        checkpoint();
    }
    for (uint32_t w = 0xF000; w <= 0xFFFF; w += 0x8F) {
        put_insn(uint16_t(w), {});
        resume_here();
        ++expected_line_f;
        checkpoint();
    }
}

// ---- fixed parts: vectors, header, handlers ----

struct handlers {
    uint32_t entry, illegal, zero_div, chk, trapv, priv, line_a, line_f, trap, trap15, vblank,
        timer, level3, other, fail;
};

void counting_return(uint32_t counter) {
    addq_l_abs(1, counter);
    rte();
}

handlers write_handlers() {
    handlers h{};
    h.illegal = img.pc;
    addq_l_abs(1, cnt_illegal);
    img.w16(0x54AF);  // ADDQ.L #2,2(A7)
    img.w16(0x0002);
    rte();
    h.line_a = img.pc;
    addq_l_abs(1, cnt_line_a);
    img.w16(0x54AF);
    img.w16(0x0002);
    rte();
    h.line_f = img.pc;
    addq_l_abs(1, cnt_line_f);
    img.w16(0x54AF);
    img.w16(0x0002);
    rte();
    // This machine makes no privilege test, so vector 8 is never taken;
    // the count must stay 0.
    h.priv = img.pc;
    counting_return(cnt_priv);
    h.zero_div = img.pc;
    counting_return(cnt_zero_div);
    h.chk = img.pc;
    counting_return(cnt_chk);
    h.trapv = img.pc;
    counting_return(cnt_trapv);
    h.trap = img.pc;
    counting_return(cnt_trap);
    h.trap15 = img.pc;
    addq_l_abs(1, cnt_trap);
    img.w16(0x0057);  // ORI.W #$2700,(A7)
    img.w16(0x2700);
    rte();
    // The vertical blank handler returns to var_escape when it is set,
    // once.
    h.vblank = img.pc;
    move_w_imm_abs(4, 0x3C000C);
    addq_l_abs(1, cnt_vblank);
    kick_watchdog();
    img.w16(0x4AB9);  // TST.L $escape
    img.w32(var_escape);
    img.w16(0x670E);  // BEQ.S to the RTE
    img.w16(0x2F79);  // MOVE.L $escape,2(A7)
    img.w32(var_escape);
    img.w16(0x0002);
    img.w16(0x42B9);  // CLR.L $escape
    img.w32(var_escape);
    rte();
    h.timer = img.pc;
    move_w_imm_abs(2, 0x3C000C);
    rte();
    h.level3 = img.pc;
    move_w_imm_abs(1, 0x3C000C);
    rte();
    h.other = img.pc;
    move_sr(sr_value);
    addq_l_abs(1, cnt_other);
    h.fail = img.pc;
    lea_abs(7, ssp_top);
    move_w_imm_abs(0x0F00, 0x401FFE);  // backdrop red
    const uint32_t idle = img.pc;
    stop(0x2000);
    bra_s(int(idle - (img.pc + 2)));
    checkpoint_addr = img.pc;
    kick_watchdog();
    addq_l_abs(1, var_checkpoints);
    rts();
    return h;
}

void write_vectors(const handlers& h) {
    img.put16_at(0, uint16_t(ssp_top >> 16));
    img.put16_at(2, uint16_t(ssp_top));
    auto vec = [&](int n, uint32_t a) {
        img.put16_at(uint32_t(n * 4), uint16_t(a >> 16));
        img.put16_at(uint32_t(n * 4 + 2), uint16_t(a));
    };
    vec(1, h.entry);
    for (int n = 2; n < 64; ++n) vec(n, h.other);
    vec(4, h.illegal);
    vec(5, h.zero_div);
    vec(6, h.chk);
    vec(7, h.trapv);
    vec(8, h.priv);
    vec(10, h.line_a);
    vec(11, h.line_f);
    vec(25, h.vblank);
    vec(26, h.timer);
    vec(27, h.level3);
    for (int n = 32; n < 47; ++n) vec(n, h.trap);
    vec(47, h.trap15);
}

void write_header(uint32_t entry, uint32_t stub) {
    const char name[] = "NEO-GEO";
    for (int i = 0; i < 7; ++i) img.bytes[0x100 + i] = uint8_t(name[i]);
    img.bytes[0x107] = 0;
    img.put16_at(0x108, 0x0417);
    img.put16_at(0x10A, 0x0010);
    img.put16_at(0x10C, 0x0000);
    img.put16_at(0x10E, 0x0010);
    img.put16_at(0x110, 0xE000);
    img.put16_at(0x112, 0x0020);
    img.bytes[0x114] = 2;
    img.bytes[0x115] = 0;
    for (uint32_t a = 0x116; a < 0x122; a += 4) {
        img.put16_at(a, 0x0000);
        img.put16_at(a + 2, 0x0190);
    }
    const uint32_t jumps[4] = {entry, stub, stub, stub};
    for (int i = 0; i < 4; ++i) {
        const uint32_t a = 0x122 + uint32_t(i) * 6;
        img.put16_at(a, 0x4EF9);
        img.put16_at(a + 2, uint16_t(jumps[i] >> 16));
        img.put16_at(a + 4, uint16_t(jumps[i]));
    }
    const char tag[] = "QUILLON EXERCISER       ";
    for (int i = 0; i < 24; ++i) img.bytes[0x13A + i] = uint8_t(tag[i]);
    // settings block at 0x190
    const char settings[] = "EXERCISER      ";
    for (int i = 0; i < 15; ++i) img.bytes[0x190 + i] = uint8_t(settings[i]);
    img.put16_at(low_stub_rts, 0x4E75);
    img.put16_at(low_sr_value, sr_value);
}

void write_tables() {
    canon_a_table = img.pc;
    for (int n = 0; n < 7; ++n) img.w32(canon_a(n));
    for (int t = 0; t < d_table_count; ++t) {
        d_table_addr[t] = img.pc;
        for (int n = 0; n < 8; ++n) img.w32(d_tables[t][n]);
        for (int n = 0; n < 7; ++n) img.w32(canon_a(n));
    }
}

// Start-up: counters cleared, the data area filled with a pattern.
void write_start() {
    move_sr(sr_value);
    resume_here();
    lea_abs(7, ssp_top);
    kick_watchdog();
    move_w_imm_abs(7, 0x3C000C);
    lea_abs(0, var_base);
    moveq(0, 0);
    move_w_imm_d(1, 63);
    const uint32_t clear = img.pc;
    img.w16(0x20C0);  // MOVE.L D0,(A0)+
    img.w16(0x51C9);  // DBRA D1,clear
    img.w16(uint16_t(clear - img.pc));
    lea_abs(0, data_start);
    move_l_imm_d(1, 0x12345678);
    move_l_imm_d(2, 0x9E3779B9);
    move_w_imm_d(3, uint16_t((data_end - data_start) / 1024 - 1));
    const uint32_t outer = img.pc;
    move_w_imm_d(4, 255);
    const uint32_t inner = img.pc;
    img.w16(0x20C1);  // MOVE.L D1,(A0)+
    img.w16(0xD282);  // ADD.L D2,D1
    img.w16(0xE799);  // ROL.L #3,D1
    img.w16(0x51CC);  // DBRA D4,inner
    img.w16(uint16_t(inner - img.pc));
    kick_watchdog();
    img.w16(0x51CB);  // DBRA D3,outer
    img.w16(uint16_t(outer - img.pc));
    lea_abs(6, usp_top);
    img.w16(0x4E66);    // MOVE A6,USP
    wait_for_vblank();  // the timed tests start here
}

// The end: the counters checked against what the program caused, a
// signature, a green backdrop and a line of text.
void write_end(const handlers& h) {
    lea_abs(7, ssp_top);
    const struct {
        uint32_t counter;
        int expected;
    } checks[] = {
        {cnt_other, 0},
        {cnt_priv, expected_priv},
        {cnt_trap, expected_trap},
        {cnt_illegal, expected_illegal},
        {cnt_line_a, expected_line_a},
        {cnt_line_f, expected_line_f},
    };
    for (const auto& c : checks) {
        cmpi_l_abs(uint32_t(c.expected), c.counter);
        img.w16(0x6600);  // BNE.W fail
        img.w16(uint16_t(h.fail - img.pc));
    }
    move_l_imm_abs(done_signature, var_done);
    move_w_imm_abs(0x00F0, 0x401FFE);  // backdrop green
    move_w_imm_abs(0x7FFF, 0x400002);  // palette 0, colour 1: white
    // service: fix_print(col, row, palette, text)
    uint32_t text_patch = img.pc;
    pea_abs(0);
    img.w16(0x42A7);  // CLR.L -(A7): palette 0
    img.w16(0x4878);  // PEA 14.W: row
    img.w16(14);
    img.w16(0x4878);  // PEA 10.W: column
    img.w16(10);
    jsr_abs(0xC0040E);
    resume_here();
    img.w16(0x4FEF);  // LEA 16(A7),A7
    img.w16(16);
    // service: fix_hex(col, row, palette, value, digits)
    img.w16(0x4878);  // PEA 4.W: digits
    img.w16(4);
    img.w16(0x7000);  // MOVEQ #0,D0
    img.w16(0x3039);  // MOVE.W $timing,D0
    img.w32(var_timing);
    img.w16(0x2F00);  // MOVE.L D0,-(A7)
    img.w16(0x42A7);  // CLR.L -(A7): palette 0
    img.w16(0x4878);  // PEA 16.W: row
    img.w16(16);
    img.w16(0x4878);  // PEA 22.W: column
    img.w16(22);
    jsr_abs(0xC00414);
    resume_here();
    img.w16(0x4FEF);  // LEA 20(A7),A7
    img.w16(20);
    img.w16(0x4878);  // PEA 4.W: digits
    img.w16(4);
    img.w16(0x7000);  // MOVEQ #0,D0
    img.w16(0x3039);  // MOVE.W $timing_before_stop,D0
    img.w32(var_timing_before_stop);
    img.w16(0x2F00);  // MOVE.L D0,-(A7)
    img.w16(0x42A7);  // CLR.L -(A7): palette 0
    img.w16(0x4878);  // PEA 16.W: row
    img.w16(16);
    img.w16(0x4878);  // PEA 12.W: column
    img.w16(12);
    jsr_abs(0xC00414);
    resume_here();
    img.w16(0x4FEF);  // LEA 20(A7),A7
    img.w16(20);
    const uint32_t idle = img.pc;
    stop(0x2000);
    resume_here();
    bra_s(int(idle - (img.pc + 2)));
    const uint32_t text = img.pc;
    const char message[] = "EXERCISER DONE";
    for (char ch : message) img.bytes[img.pc++] = uint8_t(ch);
    if (img.pc & 1) img.pc++;
    img.put16_at(text_patch + 2, uint16_t(text >> 16));
    img.put16_at(text_patch + 4, uint16_t(text));
}

bool write_file(const char* path, const void* data, size_t size) {
    FILE* f = fopen(path, "wb");
    bool ok = f && fwrite(data, 1, size, f) == size;
    if (f) ok = fclose(f) == 0 && ok;
    if (!ok) fprintf(stderr, "error: cannot write %s\n", path);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    int sample = 1;
    int files = 0;
    const char* paths[3] = {};
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--sample" && i + 1 < argc) {
            sample = atoi(argv[++i]);
        } else if (files < 3 && arg.rfind("--", 0) != 0) {
            paths[files++] = argv[i];
        } else {
            files = -1;
            break;
        }
    }
    if (files != 3 || sample < 1) {
        fprintf(stderr, "usage: %s OUT_PROM MISS_FILE LISTING [--sample N]\n", argv[0]);
        return 2;
    }
    img.pc = code_start;
    handlers h = write_handlers();
    write_tables();
    h.entry = img.pc;
    write_start();

    int tested = 0, valid = 0;
    form_sample generic_forms{sample, {}}, stack_forms{sample, {}};
    // MULU, MULS and Scc take time by their operands in the interpreter
    // alone, so they run after the timed tests.
    std::vector<uint16_t> untimed;
    for (uint32_t op = 0; op < 0x10000; ++op) {
        if (!generic_opcode(uint16_t(op))) continue;
        const m68k_insn p = probe_opcode(0, uint16_t(op));
        ++valid;
        if (!generic_forms.keep(uint16_t(op), p)) continue;
        if (p.op == m68k_op::mulu || p.op == m68k_op::muls || p.op == m68k_op::scc)
            untimed.push_back(uint16_t(op));
        else test_opcode(uint16_t(op));
        ++tested;
    }
    branch_tests();
    dbcc_tests();
    index_tests();
    measure_time(var_timing);
    group_start();
    for (uint16_t op : untimed) test_opcode(op);
    condition_tests();
    mode_tests(stack_forms);
    interrupt_tests();
    exception_tests();
    write_end(h);

    if (!generic_forms.all_placed("opcode words", false) ||
        !stack_forms.all_placed("stack pointer in user mode", true))
        return 1;

    write_vectors(h);
    write_header(h.entry, low_stub_rts);
    if (img.overflow || img.pc > image_size) {
        fprintf(stderr, "error: the exerciser does not fit in %u bytes\n", image_size);
        return 1;
    }
    std::vector<uint8_t> rom;
    std::vector<uint8_t> image_bytes(img.bytes.begin(), img.bytes.end());
    if (!pack_program_rom(image_bytes, rom)) return 1;
    if (!write_file(paths[0], rom.data(), rom.size())) return 1;
    std::string miss_text;
    for (uint32_t a : misses) {
        char line[16];
        snprintf(line, sizeof line, "%06X\n", a);
        miss_text += line;
    }
    if (!write_file(paths[1], miss_text.data(), miss_text.size())) return 1;
    if (!write_file(paths[2], listing.data(), listing.size())) return 1;
    fprintf(stderr,
            "[exerciser] %d of %d opcode words in the generic tests, every one of their %zu forms; "
            "%u bytes of code\n",
            tested, valid, generic_forms.offered.size(), img.pc);
    return 0;
}
