#include "tools/recompiler/jump_table.h"

#include <algorithm>

#include "lib/m68k_interp/m68k_ops.h"
#include "tools/recompiler/register_use.h"

namespace {

constexpr uint32_t max_entries = 4096;

bool same_operand(const m68k_operand& a, const m68k_operand& b) {
    return a.mode == b.mode && a.reg == b.reg && a.disp == b.disp && a.value == b.value &&
           a.index_reg == b.index_reg && a.index_long == b.index_long;
}

bool is_memory(const m68k_operand& op) {
    return op.mode == m68k_ea::abs_w || op.mode == m68k_ea::abs_l || op.mode == m68k_ea::ind ||
           op.mode == m68k_ea::disp || op.mode == m68k_ea::index || op.mode == m68k_ea::pc_disp;
}

// A MOVE of a memory operand into a data register.
bool is_load(const m68k_insn& insn) {
    return insn.op == m68k_op::move && insn.dst.mode == m68k_ea::dreg && is_memory(insn.src);
}

// The table read: a read that the index indexes, as the index register of
// the operand or through an address register that holds an index
// expression of it.
bool reads_table(const m68k_insn& insn, const reg_file& regs, uint8_t index) {
    const m68k_operand& src = insn.src;
    if (src.mode == m68k_ea::index || src.mode == m68k_ea::pc_index) return src.index_reg == index;
    if (src.mode != m68k_ea::ind && src.mode != m68k_ea::disp) return false;
    const reg_value& base = regs[size_t(8 + src.reg)];
    return base.kind == reg_value::indexed && base.index == index;
}

// MOVEQ #0 or CLR.L of the register.
bool clears(const m68k_insn& insn, uint8_t reg) {
    return insn.dst.mode == m68k_ea::dreg && insn.dst.reg == reg &&
           ((insn.op == m68k_op::moveq && insn.src.value == 0) ||
            (insn.op == m68k_op::clr && insn.size == 4));
}

// The entries an AND of the register with a mask of low bits (word or long)
// leaves: the mask plus one, or 0.
uint32_t mask_count(const m68k_insn& insn, uint8_t reg) {
    const bool and_imm =
        insn.op == m68k_op::andi || (insn.op == m68k_op::and_ && insn.src.mode == m68k_ea::imm);
    if (!and_imm || insn.size < 2 || insn.dst.mode != m68k_ea::dreg || insn.dst.reg != reg)
        return 0;
    const uint32_t mask = insn.src.value;
    return mask < max_entries && (mask & (mask + 1)) == 0 ? mask + 1 : 0;
}

}  // namespace

table_index index_before(const decoded_program& program, const register_tracker& regs,
                         uint32_t site, uint8_t index) {
    table_index found;
    if (index >= 16) return found;    // the index was lost
    uint32_t masked = 0;              // the entries a mask leaves
    bool reshaped = false;            // the index changed before the mask
    bool offset = false;              // ADDQ or SUBQ since the bound
    const m68k_insn* load = nullptr;  // the index loaded from memory
    bool cleared = false;             // the index cleared before a byte load
    // A compare before the mask may allow fewer entries.
    auto bounded = [&](uint64_t count) {
        if (count > max_entries || count == 0 || reshaped || (masked && masked < count))
            count = masked;
        found.count = uint32_t(count);
        return found;
    };
    const m68k_insn* insn = program.previous(site);
    for (int back = 0; insn && back < 12; ++back, insn = program.previous(insn->address)) {
        if (insn->op == m68k_op::bcc) break;
        if (load) {
            // Between the compare and the load only the index may be cleared.
            if (!clears(*insn, index)) return bounded(0);
            cleared = true;
            continue;
        }
        const bool self_add = insn->op == m68k_op::add && insn->src.mode == m68k_ea::dreg &&
                              insn->dst.mode == m68k_ea::dreg && insn->src.reg == index &&
                              insn->dst.reg == index;
        const bool shift = (insn->op == m68k_op::lsl || insn->op == m68k_op::asl) &&
                           insn->src.mode == m68k_ea::imm && insn->dst.mode == m68k_ea::dreg &&
                           insn->dst.reg == index;
        const bool multiply = (insn->op == m68k_op::mulu || insn->op == m68k_op::muls) &&
                              insn->src.mode == m68k_ea::imm && insn->dst.reg == index &&
                              insn->src.value > 0 && insn->src.value < 0x8000;
        // Scaling before the mask does not scale the entries it leaves.
        if (self_add && !masked) found.scale *= 2;
        if (shift && !masked) found.scale <<= insn->src.value;
        if (multiply && !masked) found.scale *= insn->src.value;
        if (found.scale > 256) return {};
        const uint32_t mask = mask_count(*insn, index);
        // Other writes of the index end the search, except the table read
        // itself, small adjustments and a load from memory.
        const bool written = (register_use_of(*insn).writes >> index) & 1;
        const bool adjusted = insn->op == m68k_op::addq || insn->op == m68k_op::subq;
        const bool table_read = reads_table(*insn, regs.before(insn->address), index);
        const bool loaded = is_load(*insn) && !table_read;
        const bool allowed = self_add || shift || multiply || adjusted || table_read ||
                             insn->op == m68k_op::ext || insn->op == m68k_op::andi ||
                             insn->src.mode == m68k_ea::index ||
                             insn->src.mode == m68k_ea::pc_index;
        offset = offset || (written && adjusted);
        reshaped = reshaped || (written && masked && !loaded);
        if (mask && !offset && !masked) masked = mask;
        if (written && loaded) {
            load = insn;
            continue;
        }
        if (written && !allowed) return bounded(0);
    }
    if (!insn || insn->op != m68k_op::bcc) return bounded(0);
    const m68k_insn* branch = insn;
    const m68k_insn* compare = program.previous(branch->address);
    // CMPA.L: the limit kept in an address register.
    const bool long_cmpa = compare && compare->op == m68k_op::cmpa && compare->size == 4;
    if (!compare || (compare->op != m68k_op::cmp && compare->op != m68k_op::cmpi && !long_cmpa))
        return bounded(0);
    uint64_t count = 0;
    const bool against_index = compare->dst.mode == m68k_ea::dreg && compare->dst.reg == index;
    // A byte load leaves the upper bytes as they were unless cleared.
    const bool against_load = load && same_operand(compare->dst, load->src) &&
                              compare->size == load->size && (load->size > 1 || cleared);
    if (compare->src.mode == m68k_ea::imm && (load ? against_load : against_index)) {
        // CMP #n,Dn: the branch leaves for indexes above n (or at or above).
        const uint32_t n = compare->src.value;
        if (branch->cond == m68k::cond_hi || branch->cond == m68k::cond_gt) count = uint64_t(n) + 1;
        if (branch->cond == m68k::cond_cc || branch->cond == m68k::cond_ge) count = n;
    } else if (!load && (compare->dst.mode == m68k_ea::dreg || long_cmpa) &&
               compare->src.mode == m68k_ea::dreg && compare->src.reg == index) {
        // MOVEQ #n,Dm; CMP Dn,Dm: the same with the operands swapped (or
        // MOVEA #n,Am; CMPA.L Dn,Am).
        const reg_value limit =
            regs.before(compare->address)[size_t(long_cmpa ? 8 + compare->dst.reg : compare->dst.reg)];
        if (limit.kind != reg_value::constant) return bounded(0);
        if (branch->cond == m68k::cond_cs || branch->cond == m68k::cond_lt)
            count = uint64_t(limit.value) + 1;
        if (branch->cond == m68k::cond_ls || branch->cond == m68k::cond_le) count = limit.value;
    }
    return bounded(count);
}

uint32_t branch_length(uint16_t word) {
    if (word == 0x4EF9) return 6;
    if (word == 0x6000 || word == 0x6100) return 4;
    return (word & 0xFE00) == 0x6000 && (word & 1) == 0 ? 2 : 0;
}

std::vector<uint32_t> read_table(const code_image& image, const table_read& read,
                                 const std::function<bool(uint32_t)>& is_plausible,
                                 const std::function<bool(uint32_t)>& is_known_code) {
    std::vector<uint32_t> targets;
    uint32_t lowest_target = UINT32_MAX;
    const uint32_t limit = read.count ? read.count : max_entries;
    uint32_t position = read.table;
    for (uint32_t i = 0; i < limit; ++i) {
        if (image.space_of(position) == code_space::none) break;
        if (!read.count && i > 0 && (is_known_code(position) || position >= lowest_target)) break;
        uint32_t target = 0;
        uint32_t stride = 0;
        switch (read.kind) {
        case table_kind::word_offsets:
            target = read.base + uint32_t(int32_t(int16_t(image.word(position))));
            stride = std::max(read.stride, 2u);
            break;
        case table_kind::byte_offsets:
            target = read.base + image.byte_pointer(position)[0];
            stride = std::max(read.stride, 1u);
            break;
        case table_kind::long_pointers:
            target = image.longword(position);
            stride = std::max(read.stride, 4u);
            break;
        case table_kind::absolute_words:
            target = image.word(position) < 0x8000 ? image.word(position) : 1;  // 1: no code
            stride = std::max(read.stride, 2u);
            break;
        case table_kind::long_offsets:
            target = read.base + image.longword(position);
            stride = std::max(read.stride, 4u);
            break;
        case table_kind::stubs:
            target = position;
            stride = read.stride;
            break;
        case table_kind::branches:
            target = position;
            stride = branch_length(image.word(position));
            if (stride != branch_length(image.word(read.table))) stride = 0;
            break;
        }
        if (stride == 0) break;
        if (read.count ? image.space_of(target) != code_space::none && !(target & 1)
                       : is_plausible(target)) {
            targets.push_back(target);
            if (read.kind != table_kind::branches && read.kind != table_kind::stubs &&
                target > read.table)
                lowest_target = std::min(lowest_target, target);
        } else if (!read.count) {
            break;
        }
        position += stride;
    }
    return targets;
}
