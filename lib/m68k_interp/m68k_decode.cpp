/*
 * Turns one 68000 opcode word, with the extension words it calls for, into a filled m68k_insn. A
 * decoder object fetches the opcode and branches on its top four bits to a handler, which picks
 * the operation, checks each addressing mode against a bit mask and takes extension words from one
 * shared stream. The stream position is state: words have to be taken in encoding order, and the
 * final position gives the length. A handler that returns false turns the whole result into
 * invalid with length 2.
 */
#include "lib/m68k_interp/m68k_decode.h"

namespace {

// Addressing-mode classes, one bit per mode index (see mode_index).
enum : uint16_t {
    // Bit numbers follow mode_index: modes 0-6 map straight to bits 0-6, and mode 7 spreads over
    // bits 7-11 by its register field. mode_of_index uses the same order, so the two have to
    // change together.
    am_dreg = 1 << 0,
    am_areg = 1 << 1,
    am_ind = 1 << 2,
    am_postinc = 1 << 3,
    am_predec = 1 << 4,
    am_disp = 1 << 5,
    am_index = 1 << 6,
    am_abs_w = 1 << 7,
    am_abs_l = 1 << 8,
    am_pc_disp = 1 << 9,
    am_pc_index = 1 << 10,
    am_imm = 1 << 11,

    // The sets below follow the 68000 categories: data leaves out An, alterable leaves out
    // PC-relative and immediate, and control leaves out registers, (An)+, -(An) and immediate.
    am_all = 0xFFF,
    am_data = am_all & ~am_areg,
    am_alterable = am_dreg | am_areg | am_ind | am_postinc | am_predec | am_disp | am_index |
                   am_abs_w | am_abs_l,
    am_data_alt = am_alterable & ~am_areg,
    am_mem_alt = am_alterable & ~(am_dreg | am_areg),
    am_control = am_ind | am_disp | am_index | am_abs_w | am_abs_l | am_pc_disp | am_pc_index,
    am_ctrl_alt = am_control & am_alterable,
};

constexpr m68k_ea mode_of_index[12] = {
    m68k_ea::dreg,   m68k_ea::areg,    m68k_ea::ind,      m68k_ea::postinc,
    m68k_ea::predec, m68k_ea::disp,    m68k_ea::index,    m68k_ea::abs_w,
    m68k_ea::abs_l,  m68k_ea::pc_disp, m68k_ea::pc_index, m68k_ea::imm,
};

// Index 0-11 of the mode field and register field, or -1 for 7.5-7.7.
int mode_index(unsigned mode, unsigned reg) {
    // Mode 7 needs no register number, so its register field picks the mode: 7.0 becomes 7
    // (absolute word) and 7.4 becomes 11 (immediate).
    if (mode < 7) return int(mode);
    return reg <= 4 ? int(7 + reg) : -1;
}

// Cursor over the extension words. Reading moves next along, so the order of calls decides which
// word belongs to which operand.
struct stream {
    m68k_fetch16 fetch;
    const void* context;
    uint32_t next;  // address of the next extension word

    uint16_t word() {
        uint16_t w = fetch(context, next);
        next += 2;
        return w;
    }
    uint32_t longword() {
        // The high half comes first in memory. It is read in its own statement because C++ does
        // not fix which side of | is evaluated first.
        uint32_t hi = word();
        return (hi << 16) | word();
    }
};

// Decodes the effective address in the low six bits of field (mode in bits
// 5-3, register in bits 2-0) when its mode is in allowed; fetches its
// extension words.
bool decode_ea(stream& s, unsigned field, uint16_t allowed, int size, m68k_operand& op) {
    unsigned mode = (field >> 3) & 7, reg = field & 7;
    int index = mode_index(mode, reg);
    // Refusal comes before any fetch, so a disallowed mode leaves both the stream and op
    // untouched. The index test goes first because a shift by -1 would be undefined.
    if (index < 0 || !(allowed & (1u << index))) return false;
    op = {};
    op.mode = mode_of_index[index];
    op.reg = uint8_t(reg);
    switch (op.mode) {
    case m68k_ea::disp: op.disp = int16_t(s.word()); break;
    case m68k_ea::index:
    case m68k_ea::pc_index: {
        // PC-relative modes count from the address of the extension word itself, so base is taken
        // before word() moves next.
        uint32_t base = s.next;
        uint16_t ext = s.word();
        // The four bits number all 16 registers, the top one telling An from Dn: 9 is A1.
        op.index_reg = uint8_t((ext >> 12) & 15);
        op.index_long = uint8_t((ext >> 11) & 1);
        op.disp = int8_t(ext & 0xFF);
        // The index register is known only at run time, so value holds just the fixed part of the
        // address.
        if (op.mode == m68k_ea::pc_index) op.value = base + uint32_t(op.disp);
        break;
    }
    // Sign extension turns 0x8000 into 0xFFFF8000, so the word form reaches the lowest and the
    // highest 32 KB.
    case m68k_ea::abs_w: op.value = uint32_t(int32_t(int16_t(s.word()))); break;
    case m68k_ea::abs_l: op.value = s.longword(); break;
    case m68k_ea::pc_disp: {
        // With the opcode at 0x1000 and a d16 of 0x10, base is 0x1002 and the address 0x1012.
        uint32_t base = s.next;
        op.disp = int16_t(s.word());
        op.value = base + uint32_t(op.disp);
        break;
    }
    case m68k_ea::imm:
        // A byte immediate still takes a whole word of the stream, with its value in the low half.
        op.value = size == 4 ? s.longword() : size == 1 ? s.word() & 0xFFu : s.word();
        break;
    default: break;
    }
    return true;
}

m68k_operand reg_operand(m68k_ea mode, unsigned reg) {
    m68k_operand op{};
    op.mode = mode;
    op.reg = uint8_t(reg & 7);
    return op;
}

// The value is stored as given, so the caller decides on the extension: MOVEQ and LINK pass
// sign-extended values, immediate() zero-extended ones.
m68k_operand imm_operand(uint32_t value) {
    m68k_operand op{};
    op.mode = m68k_ea::imm;
    op.value = value;
    return op;
}

// Size field 00/01/10 as bytes; 0 for 11.
int size_of(unsigned field) {
    // The 0 is no usable size. Handlers take field value 11 as another instruction or refuse it
    // before they rely on the size.
    static constexpr int sizes[4] = {1, 2, 4, 0};
    return sizes[field & 3];
}

// Decodes a single instruction: construct it, then call run() once. It writes straight into the
// caller's m68k_insn through a reference, so out must point to a live object.
class decoder {
public:
    // The stream starts after the opcode word, which is fetched separately. Clearing the result
    // first lets a handler set just the fields its instruction has; unset operands then read as
    // mode none.
    decoder(uint32_t address, m68k_fetch16 fetch, const void* context, m68k_insn* out)
        : s_{fetch, context, address + 2}, in_(*out) {
        in_ = {};
        in_.address = address;
        in_.opcode = fetch(context, address);
        in_.op = m68k_op::invalid;
    }

    // Lines A and F trap whatever their other bits hold, so they count as decoded and keep an op
    // of their own.
    void run() {
        const uint16_t w = in_.opcode;
        bool ok = false;
        switch (w >> 12) {
        case 0x0: ok = line0(w); break;
        case 0x1:
        case 0x2:
        case 0x3: ok = line_move(w); break;
        case 0x4: ok = line4(w); break;
        case 0x5: ok = line5(w); break;
        case 0x6: ok = line6(w); break;
        case 0x7: ok = line7(w); break;
        case 0x8: ok = line_or(w); break;
        case 0x9: ok = line_addsub(w, m68k_op::sub, m68k_op::suba, m68k_op::subx); break;
        case 0xA:
            in_.op = m68k_op::line_a;
            ok = true;
            break;
        case 0xB: ok = line_cmp(w); break;
        case 0xC: ok = line_and(w); break;
        case 0xD: ok = line_addsub(w, m68k_op::add, m68k_op::adda, m68k_op::addx); break;
        case 0xE: ok = line_shift(w); break;
        case 0xF:
            in_.op = m68k_op::line_f;
            ok = true;
            break;
        }
        // A handler may have stored something before giving up, as line5 does with the condition
        // of an Scc whose mode is refused. Rebuilding from the saved address and opcode wipes
        // that, and moving next back gives length 2.
        if (!ok) {
            const uint16_t opcode = in_.opcode;
            const uint32_t address = in_.address;
            in_ = {};
            in_.address = address;
            in_.opcode = opcode;
            in_.op = m68k_op::invalid;
            s_.next = address + 2;
        }
        // Unsigned subtraction holds even where the address wraps past 0xFFFFFFFF. The longest
        // case is MOVE.L #imm,(xxx).L with 2 + 4 + 4 = 10 bytes.
        in_.length = uint8_t(s_.next - in_.address);
    }

private:
    stream s_;
    m68k_insn& in_;

    // Returns true so that a handler can end with it on success.
    bool set(m68k_op op, int size) {
        in_.op = op;
        in_.size = uint8_t(size);
        return true;
    }

    // field may be the whole opcode word, since decode_ea looks at its low six bits alone.
    bool ea(unsigned field, uint16_t allowed, int size, m68k_operand& op) {
        return decode_ea(s_, field, allowed, size, op);
    }

    // Immediate operand of the given size taken from the stream.
    m68k_operand immediate(int size) {
        // Call this before ea() for the destination, because the immediate's words precede the
        // destination's extension words.
        uint32_t v = size == 4 ? s_.longword() : size == 1 ? s_.word() & 0xFFu : s_.word();
        return imm_operand(v);
    }

    // Bit 8 set means MOVEP or a bit operation with its number in Dn. Otherwise bits 11-9 choose
    // the operation, with 4 for the static bit group.
    bool line0(uint16_t w) {
        const unsigned reg = (w >> 9) & 7;
        if (w & 0x0100) {
            // Mode 1 would be An, which bit operations cannot take; in this position it means
            // MOVEP.
            if (((w >> 3) & 7) == 1) {  // MOVEP
                // Bit 0 of opmode gives the size and bit 1 the direction, so 2 is a word from
                // register to memory.
                const unsigned opmode = (w >> 6) & 3;
                const int size = (opmode & 1) ? 4 : 2;
                m68k_operand mem{};
                mem.mode = m68k_ea::disp;
                mem.reg = uint8_t(w & 7);
                mem.disp = int16_t(s_.word());
                if (opmode & 2) {
                    in_.src = reg_operand(m68k_ea::dreg, reg);
                    in_.dst = mem;
                } else {
                    in_.src = mem;
                    in_.dst = reg_operand(m68k_ea::dreg, reg);
                }
                return set(m68k_op::movep, size);
            }
            // Dynamic bit operations: bit number in Dn.
            static constexpr m68k_op ops[4] = {m68k_op::btst, m68k_op::bchg, m68k_op::bclr,
                                               m68k_op::bset};
            const unsigned kind = (w >> 6) & 3;
            // BTST does not write, so it also takes PC-relative and immediate operands; the other
            // three need an alterable destination.
            const uint16_t allowed = kind == 0 ? am_data : am_data_alt;
            in_.src = reg_operand(m68k_ea::dreg, reg);
            // Bit operations work on all 32 bits of a data register but on one byte of memory.
            // ea() gets 1 in both cases, as its size matters just for an immediate, which is a
            // byte here.
            const int size = ((w >> 3) & 7) == 0 ? 4 : 1;
            if (!ea(w, allowed, 1, in_.dst)) return false;
            return set(ops[kind], size);
        }
        if (reg == 4) {  // static bit operations: bit number in an extension word
            static constexpr m68k_op ops[4] = {m68k_op::btst, m68k_op::bchg, m68k_op::bclr,
                                               m68k_op::bset};
            const unsigned kind = (w >> 6) & 3;
            const uint16_t allowed = kind == 0 ? (am_data & ~am_imm) : am_data_alt;
            // The word with the bit number precedes the destination's extension words. The mode is
            // therefore checked first, then that word is taken, and ea() follows.
            if (!ea_allowed(w, allowed)) return false;
            in_.src = imm_operand(s_.word() & 0xFF);
            const int size = ((w >> 3) & 7) == 0 ? 4 : 1;
            if (!ea(w, allowed, 1, in_.dst)) return false;
            return set(ops[kind], size);
        }
        if (reg == 7) return false;
        const unsigned size_field = (w >> 6) & 3;
        // ORI, ANDI, EORI to CCR and SR.
        if ((w & 0x3F) == 0x3C && (reg == 0 || reg == 1 || reg == 5) && size_field < 2) {
            // Field 0x3C, the immediate mode, stands for CCR or SR when used as a destination. The
            // general path below would refuse it, so it is handled first: 0x003C is ORI to CCR,
            // 0x0A7C is EORI to SR.
            static constexpr m68k_op ccr_ops[8] = {
                m68k_op::ori_ccr, m68k_op::andi_ccr, m68k_op::invalid, m68k_op::invalid,
                m68k_op::invalid, m68k_op::eori_ccr, m68k_op::invalid, m68k_op::invalid};
            static constexpr m68k_op sr_ops[8] = {
                m68k_op::ori_sr,  m68k_op::andi_sr, m68k_op::invalid, m68k_op::invalid,
                m68k_op::invalid, m68k_op::eori_sr, m68k_op::invalid, m68k_op::invalid};
            const int size = size_field == 0 ? 1 : 2;
            in_.src = immediate(size);
            return set(size_field == 0 ? ccr_ops[reg] : sr_ops[reg], size);
        }
        if (size_field == 3) return false;
        static constexpr m68k_op ops[8] = {m68k_op::ori,  m68k_op::andi,    m68k_op::subi,
                                           m68k_op::addi, m68k_op::invalid, m68k_op::eori,
                                           m68k_op::cmpi, m68k_op::invalid};
        const int size = size_of(size_field);
        if (!ea_allowed(w, am_data_alt)) return false;
        in_.src = immediate(size);
        if (!ea(w, am_data_alt, size, in_.dst)) return false;
        return set(ops[reg], size);
    }

    // Tests a mode without touching the stream, for instructions that read another word ahead of
    // the operand's own or that have two modes to check.
    bool ea_allowed(unsigned field, uint16_t allowed) const {
        int index = mode_index((field >> 3) & 7, field & 7);
        return index >= 0 && (allowed & (1u << index));
    }

    bool line_move(uint16_t w) {
        // MOVE has its own size code, taken here from the line number: 1 is byte, 3 word and 2
        // long.
        static constexpr int sizes[4] = {0, 1, 4, 2};
        const int size = sizes[w >> 12];
        // The destination has its register above its mode, the reverse of the source. Swapping
        // them gives the usual layout: 0x2F3C yields 0x27, which is -(A7).
        const unsigned dst_field = ((w >> 3) & 0x38) | ((w >> 9) & 7);
        const unsigned dst_mode = (w >> 6) & 7;
        const uint16_t src_allowed = size == 1 ? am_data : am_all;
        if (dst_mode == 1) {  // MOVEA
            if (size == 1) return false;
            if (!ea(w, am_all, size, in_.src)) return false;
            in_.dst = reg_operand(m68k_ea::areg, (w >> 9) & 7);
            return set(m68k_op::movea, size);
        }
        // With both modes checked up front, the two ea() calls cannot fail. The source's extension
        // words come first in the stream, so swapping the calls would mix up the operands.
        if (!ea_allowed(dst_field, am_data_alt) || !ea_allowed(w, src_allowed)) return false;
        ea(w, src_allowed, size, in_.src);
        ea(dst_field, am_data_alt, size, in_.dst);
        return set(m68k_op::move, size);
    }

    // Bit 8 set leaves CHK and LEA. With it clear, bits 11-9 pick a group, in which size field 3
    // often marks a different instruction, such as MOVE from SR beside NEGX.
    bool line4(uint16_t w) {
        const unsigned reg = (w >> 9) & 7;
        const unsigned opmode = (w >> 6) & 7;
        if (w & 0x0100) {
            if (opmode == 6) {  // CHK.W
                if (!ea(w, am_data, 2, in_.src)) return false;
                in_.dst = reg_operand(m68k_ea::dreg, reg);
                return set(m68k_op::chk, 2);
            }
            if (opmode == 7) {  // LEA
                if (!ea(w, am_control, 4, in_.src)) return false;
                in_.dst = reg_operand(m68k_ea::areg, reg);
                return set(m68k_op::lea, 4);
            }
            return false;
        }
        const unsigned size_field = (w >> 6) & 3;
        switch (reg) {
        case 0:  // NEGX, MOVE from SR
            if (size_field == 3) {
                if (!ea(w, am_data_alt, 2, in_.dst)) return false;
                return set(m68k_op::move_from_sr, 2);
            }
            if (!ea(w, am_data_alt, size_of(size_field), in_.dst)) return false;
            return set(m68k_op::negx, size_of(size_field));
        case 1:  // CLR
            if (size_field == 3) return false;
            if (!ea(w, am_data_alt, size_of(size_field), in_.dst)) return false;
            return set(m68k_op::clr, size_of(size_field));
        case 2:  // NEG, MOVE to CCR
            if (size_field == 3) {
                if (!ea(w, am_data, 2, in_.src)) return false;
                return set(m68k_op::move_to_ccr, 2);
            }
            if (!ea(w, am_data_alt, size_of(size_field), in_.dst)) return false;
            return set(m68k_op::neg, size_of(size_field));
        case 3:  // NOT, MOVE to SR
            if (size_field == 3) {
                if (!ea(w, am_data, 2, in_.src)) return false;
                return set(m68k_op::move_to_sr, 2);
            }
            if (!ea(w, am_data_alt, size_of(size_field), in_.dst)) return false;
            return set(m68k_op::not_, size_of(size_field));
        case 4: return line4_group4(w, size_field);
        case 5:  // TST, TAS, ILLEGAL
            // Read as TAS, this word would have an immediate operand and be refused, so it has to
            // be caught first.
            if (w == 0x4AFC) return set(m68k_op::illegal, 0);
            if (size_field == 3) {
                if (!ea(w, am_data_alt, 1, in_.dst)) return false;
                return set(m68k_op::tas, 1);
            }
            if (!ea(w, am_data_alt, size_of(size_field), in_.src)) return false;
            return set(m68k_op::tst, size_of(size_field));
        case 6:  // MOVEM memory to registers
            if (size_field < 2) return false;
            // The register mask sits between the opcode and the address's extension words, hence
            // mode check, mask, then ea(). Loading accepts (An)+ and PC-relative sources, which
            // storing does not.
            if (!ea_allowed(w, am_control | am_postinc)) return false;
            in_.reg_mask = s_.word();
            ea(w, am_control | am_postinc, size_field == 2 ? 2 : 4, in_.src);
            return set(m68k_op::movem, size_field == 2 ? 2 : 4);
        case 7: return line4_group7(w);
        }
        return false;
    }

    // PEA and MOVEM cannot take Dn, and those encodings are SWAP and EXT, so mode 0 is tested
    // before the address modes.
    bool line4_group4(uint16_t w, unsigned size_field) {
        const unsigned mode = (w >> 3) & 7;
        switch (size_field) {
        case 0:  // NBCD
            if (!ea(w, am_data_alt, 1, in_.dst)) return false;
            return set(m68k_op::nbcd, 1);
        case 1:  // SWAP, PEA
            if (mode == 0) {
                in_.dst = reg_operand(m68k_ea::dreg, w & 7);
                return set(m68k_op::swap, 4);
            }
            if (!ea(w, am_control, 4, in_.src)) return false;
            return set(m68k_op::pea, 4);
        default:  // EXT, MOVEM registers to memory
            if (mode == 0) {
                in_.dst = reg_operand(m68k_ea::dreg, w & 7);
                return set(m68k_op::ext, size_field == 2 ? 2 : 4);
            }
            if (!ea_allowed(w, am_ctrl_alt | am_predec)) return false;
            // The mask is kept as read, although -(An) encodes it in reverse order; m68k_format
            // turns it round for printing.
            in_.reg_mask = s_.word();
            ea(w, am_ctrl_alt | am_predec, size_field == 2 ? 2 : 4, in_.dst);
            return set(m68k_op::movem, size_field == 2 ? 2 : 4);
        }
    }

    // Tests go from wide patterns to exact values: JSR and JMP fill the upper half of the low
    // byte, the next groups carry a trap or register number, and the switch takes single words.
    bool line4_group7(uint16_t w) {
        const unsigned low = w & 0xFF;
        if ((low & 0xC0) == 0x80) {  // JSR
            if (!ea(w, am_control, 4, in_.src)) return false;
            return set(m68k_op::jsr, 0);
        }
        if ((low & 0xC0) == 0xC0) {  // JMP
            if (!ea(w, am_control, 4, in_.src)) return false;
            return set(m68k_op::jmp, 0);
        }
        if ((low & 0xF0) == 0x40) {  // TRAP
            in_.src = imm_operand(low & 15);
            return set(m68k_op::trap, 0);
        }
        if ((low & 0xF8) == 0x50) {  // LINK
            in_.dst = reg_operand(m68k_ea::areg, low & 7);
            // Sign-extended to 32 bits: an encoded 0xFFF8 is stored as 0xFFFFFFF8, which is -8.
            in_.src = imm_operand(uint32_t(int32_t(int16_t(s_.word()))));
            return set(m68k_op::link, 2);
        }
        if ((low & 0xF8) == 0x58) {  // UNLK
            in_.dst = reg_operand(m68k_ea::areg, low & 7);
            return set(m68k_op::unlk, 0);
        }
        if ((low & 0xF8) == 0x60) {  // MOVE An,USP
            // One op covers both directions. Which operand is filled tells them apart: src for An
            // to USP, dst for USP to An.
            in_.src = reg_operand(m68k_ea::areg, low & 7);
            return set(m68k_op::move_usp, 4);
        }
        if ((low & 0xF8) == 0x68) {  // MOVE USP,An
            in_.dst = reg_operand(m68k_ea::areg, low & 7);
            return set(m68k_op::move_usp, 4);
        }
        switch (low) {
        case 0x70: return set(m68k_op::reset, 0);
        case 0x71: return set(m68k_op::nop, 0);
        case 0x72: in_.src = imm_operand(s_.word()); return set(m68k_op::stop, 2);
        case 0x73: return set(m68k_op::rte, 0);
        case 0x75: return set(m68k_op::rts, 0);
        case 0x76: return set(m68k_op::trapv, 0);
        case 0x77: return set(m68k_op::rtr, 0);
        }
        return false;
    }

    bool line5(uint16_t w) {
        const unsigned size_field = (w >> 6) & 3;
        if (size_field == 3) {
            in_.cond = uint8_t((w >> 8) & 15);
            if (((w >> 3) & 7) == 1) {  // DBcc
                in_.dst = reg_operand(m68k_ea::dreg, w & 7);
                // The displacement counts from its own word, so base is saved before the read.
                const uint32_t base = s_.next;
                in_.target = base + uint32_t(int32_t(int16_t(s_.word())));
                return set(m68k_op::dbcc, 2);
            }
            if (!ea(w, am_data_alt, 1, in_.dst)) return false;
            return set(m68k_op::scc, 1);
        }
        const int size = size_of(size_field);
        // An accepts word and long quick operations but no byte ones.
        const uint16_t allowed = size == 1 ? am_data_alt : am_alterable;
        unsigned data = (w >> 9) & 7;
        // Three bits carry the values 1-8, with 0 standing for 8.
        in_.src = imm_operand(data == 0 ? 8 : data);
        if (!ea(w, allowed, size, in_.dst)) return false;
        return set((w & 0x0100) ? m68k_op::subq : m68k_op::addq, size);
    }

    bool line6(uint16_t w) {
        const unsigned cond = (w >> 8) & 15;
        // Displacements count from the address after the opcode. At 0x1000, the word 0x60FE has a
        // displacement of -2 and so targets 0x1000, a branch to itself.
        const uint32_t base = in_.address + 2;
        int32_t disp = int8_t(w & 0xFF);
        int size = 1;
        // A zero byte means that a 16-bit displacement follows. Here size records the width of the
        // displacement, not of an operand.
        if ((w & 0xFF) == 0) {
            disp = int16_t(s_.word());
            size = 2;
        }
        in_.target = base + uint32_t(disp);
        in_.cond = uint8_t(cond);
        return set(cond == 0 ? m68k_op::bra : cond == 1 ? m68k_op::bsr : m68k_op::bcc, size);
    }

    bool line7(uint16_t w) {
        if (w & 0x0100) return false;
        // MOVEQ writes the full register, so 0x70FF stores 0xFFFFFFFF.
        in_.src = imm_operand(uint32_t(int32_t(int8_t(w & 0xFF))));
        in_.dst = reg_operand(m68k_ea::dreg, (w >> 9) & 7);
        return set(m68k_op::moveq, 4);
    }

    // ABCD/SBCD/ADDX/SUBX register or predecrement pairs.
    bool extended_pair(uint16_t w, m68k_op op, int size) {
        // Bit 3 switches both operands together. The low register is the source and bits 11-9 the
        // destination.
        const bool memory = w & 8;
        const m68k_ea mode = memory ? m68k_ea::predec : m68k_ea::dreg;
        in_.src = reg_operand(mode, w & 7);
        in_.dst = reg_operand(mode, (w >> 9) & 7);
        return set(op, size);
    }

    // The <ea>,Dn and Dn,<ea> forms shared by OR, AND, ADD, SUB.
    bool dn_ea_forms(uint16_t w, m68k_op op, uint16_t to_dn_allowed) {
        // Callers have already taken opmodes 3 and 7, so the size field is 0-2. With bit 8 set the
        // destination must be memory; callers pick out the register-mode encodings that mean
        // something else beforehand.
        const unsigned size_field = (w >> 6) & 3;
        const int size = size_of(size_field);
        const unsigned reg = (w >> 9) & 7;
        if (w & 0x0100) {
            if (!ea(w, am_mem_alt, size, in_.dst)) return false;
            in_.src = reg_operand(m68k_ea::dreg, reg);
        } else {
            uint16_t allowed = to_dn_allowed;
            // An has no byte access, so it is dropped even where the caller's set includes it, as
            // for ADD and SUB.
            if (size == 1) allowed &= ~am_areg;
            if (!ea(w, allowed, size, in_.src)) return false;
            in_.dst = reg_operand(m68k_ea::dreg, reg);
        }
        return set(op, size);
    }

    bool line_or(uint16_t w) {
        const unsigned opmode = (w >> 6) & 7;
        if (opmode == 3 || opmode == 7) {  // DIVU, DIVS
            if (!ea(w, am_data, 2, in_.src)) return false;
            in_.dst = reg_operand(m68k_ea::dreg, (w >> 9) & 7);
            return set(opmode == 3 ? m68k_op::divu : m68k_op::divs, 2);
        }
        // The mask pins bit 8 set, size 0 and mode 0 or 1. Those words are SBCD and have to be
        // taken here, since dn_ea_forms would refuse them.
        if ((w & 0x01F0) == 0x0100) return extended_pair(w, m68k_op::sbcd, 1);
        return dn_ea_forms(w, m68k_op::or_, am_data);
    }

    bool line_and(uint16_t w) {
        const unsigned opmode = (w >> 6) & 7;
        if (opmode == 3 || opmode == 7) {  // MULU, MULS
            if (!ea(w, am_data, 2, in_.src)) return false;
            in_.dst = reg_operand(m68k_ea::dreg, (w >> 9) & 7);
            return set(opmode == 3 ? m68k_op::mulu : m68k_op::muls, 2);
        }
        if ((w & 0x01F0) == 0x0100) return extended_pair(w, m68k_op::abcd, 1);
        const unsigned exg = w & 0x01F8;
        // The three forms swap Dn with Dn, An with An, and Dn with An; in the mixed form bits 11-9
        // hold the data register.
        if (exg == 0x0140 || exg == 0x0148 || exg == 0x0188) {
            const unsigned rx = (w >> 9) & 7, ry = w & 7;
            in_.src = reg_operand(exg == 0x0148 ? m68k_ea::areg : m68k_ea::dreg, rx);
            in_.dst = reg_operand(exg == 0x0140 ? m68k_ea::dreg : m68k_ea::areg, ry);
            return set(m68k_op::exg, 4);
        }
        return dn_ea_forms(w, m68k_op::and_, am_data);
    }

    bool line_addsub(uint16_t w, m68k_op op, m68k_op op_a, m68k_op op_x) {
        const unsigned opmode = (w >> 6) & 7;
        const unsigned reg = (w >> 9) & 7;
        if (opmode == 3 || opmode == 7) {
            const int size = opmode == 3 ? 2 : 4;
            if (!ea(w, am_all, size, in_.src)) return false;
            in_.dst = reg_operand(m68k_ea::areg, reg);
            return set(op_a, size);
        }
        // Bits 5-4 clear means mode 0 or 1. The size bits are left out of the mask because ADDX
        // and SUBX come in all three sizes, unlike ABCD and SBCD.
        if ((w & 0x0130) == 0x0100) return extended_pair(w, op_x, size_of(opmode & 3));
        return dn_ea_forms(w, op, am_all);
    }

    bool line_cmp(uint16_t w) {
        const unsigned opmode = (w >> 6) & 7;
        const unsigned reg = (w >> 9) & 7;
        if (opmode == 3 || opmode == 7) {  // CMPA
            const int size = opmode == 3 ? 2 : 4;
            if (!ea(w, am_all, size, in_.src)) return false;
            in_.dst = reg_operand(m68k_ea::areg, reg);
            return set(m68k_op::cmpa, size);
        }
        // Opmodes 0-2 are CMP and 4-6 are EOR, except that mode 1 there means CMPM, as EOR cannot
        // write An.
        const int size = size_of(opmode & 3);
        if (opmode < 3) {  // CMP <ea>,Dn
            if (!ea(w, size == 1 ? am_data : am_all, size, in_.src)) return false;
            in_.dst = reg_operand(m68k_ea::dreg, reg);
            return set(m68k_op::cmp, size);
        }
        if (((w >> 3) & 7) == 1) {  // CMPM (Ay)+,(Ax)+
            in_.src = reg_operand(m68k_ea::postinc, w & 7);
            in_.dst = reg_operand(m68k_ea::postinc, reg);
            return set(m68k_op::cmpm, size);
        }
        if (!ea(w, am_data_alt, size, in_.dst)) return false;  // EOR Dn,<ea>
        in_.src = reg_operand(m68k_ea::dreg, reg);
        return set(m68k_op::eor, size);
    }

    bool line_shift(uint16_t w) {
        // Both tables follow the two-bit kind field: arithmetic, logical, rotate through X, plain
        // rotate.
        static constexpr m68k_op right[4] = {m68k_op::asr, m68k_op::lsr, m68k_op::roxr,
                                             m68k_op::ror};
        static constexpr m68k_op left[4] = {m68k_op::asl, m68k_op::lsl, m68k_op::roxl,
                                            m68k_op::rol};
        const bool to_left = w & 0x0100;
        const unsigned size_field = (w >> 6) & 3;
        if (size_field == 3) {  // memory, one bit
            // The low six bits hold an address here, so kind moves up to bits 10-9, and bit 11
            // must be clear. The count of 1 is implied by the encoding and filled in as src.
            if (w & 0x0800) return false;
            const unsigned kind = (w >> 9) & 3;
            if (!ea(w, am_mem_alt, 2, in_.dst)) return false;
            in_.src = imm_operand(1);
            return set(to_left ? left[kind] : right[kind], 2);
        }
        // Bit 5 tells whether bits 11-9 name a register with the count or are the count itself, 0
        // meaning 8. So 0xE148 is LSL.W #8,D0.
        const unsigned kind = (w >> 3) & 3;
        const unsigned count = (w >> 9) & 7;
        if (w & 0x0020) in_.src = reg_operand(m68k_ea::dreg, count);
        else in_.src = imm_operand(count == 0 ? 8 : count);
        in_.dst = reg_operand(m68k_ea::dreg, w & 7);
        return set(to_left ? left[kind] : right[kind], size_of(size_field));
    }
};

}  // namespace

// fetch is called once for the opcode and once for each extension word; an opcode refused as
// invalid costs just the first call.
void m68k_decode(uint32_t address, m68k_fetch16 fetch, const void* context, m68k_insn* out) {
    decoder(address, fetch, context, out).run();
}

void m68k_decode_opcode(uint16_t opcode, m68k_insn* out) {
    // The opcode travels through context and is handed back for address 0, where decoding starts,
    // so later reads give zero. context points at the parameter, which outlives the call.
    auto fetch = [](const void* context, uint32_t address) {
        return address == 0 ? *static_cast<const uint16_t*>(context) : uint16_t(0);
    };
    m68k_decode(0, fetch, &opcode, out);
}

bool m68k_opcode_valid(uint16_t opcode) {
    m68k_insn insn;
    m68k_decode_opcode(opcode, &insn);
    // ILLEGAL (0x4AFC) has its own op and so counts as valid.
    return insn.op != m68k_op::invalid && insn.op != m68k_op::line_a && insn.op != m68k_op::line_f;
}

const char* const m68k_condition_names[16] = {
    "T", "F", "HI", "LS", "CC", "CS", "NE", "EQ", "VC", "VS", "PL", "MI", "GE", "LT", "GT", "LE",
};
