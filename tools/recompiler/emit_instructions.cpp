// The code of each instruction, by family. Results and flags come from
// m68k_ops.h, which the interpreter shares.
#include <cctype>
#include <string_view>

#include "lib/m68k_interp/m68k_cycles.h"
#include "tools/recompiler/routine_emitter.h"

namespace {

// The test of the instruction's condition, by name: m68k::cond_ne.
std::string condition(const m68k_insn& in) {
    std::string name = m68k_condition_names[in.cond & 15];
    // The cast is needed because tolower is undefined for a negative char.
    for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
    return format("m68k::condition_true(F, m68k::cond_%s)", name.c_str());
}

}  // namespace

// The family in the instruction's table row picks the method. There is no default, so an
// instruction whose family has no case here would emit nothing.
void routine_emitter::body(const m68k_insn& in) {
    using k = m68k_family;
    switch (m68k_row(in.op).family) {
    case k::exception_or_sr: return exception_or_sr(in);
    case k::control_flow: return control_flow(in);
    case k::move: return move(in);
    case k::movem: return movem(in);
    case k::movep: return movep(in);
    case k::arithmetic: return arithmetic(in);
    case k::multiply_divide: return multiply_divide(in);
    case k::unary: return unary(in);
    case k::bit_operation: return bit_operation(in);
    case k::shift: return shift(in);
    }
}

// Exceptions, and the instructions that read or set the status register.
// After cpu_set_sr the routine leaves: the stack pointers may have changed.
void routine_emitter::exception_or_sr(const m68k_insn& in) {
    const uint32_t base = base_charge(in);
    const uint32_t next = next_address(in);
    // The value is C++ text that the generated code evaluates when it runs. The optional then
    // statement comes after cpu_set_sr and before the exit, so it also runs before the routine
    // leaves.
    auto set_sr = [&](const std::string& value, const char* then = "") {
        flush();
        sync();
        w_.line("cpu_set_sr(%s);", value.c_str());
        if (*then) w_.line("%s", then);
        exit_to(next, false);
        return;
    };
    switch (in.op) {
    case m68k_op::trapv: return;  // never part of a routine
    case m68k_op::trap:
        charge(base, 1);
        // The trap number is added to the row's vector: with the 68000's TRAP base of 32, TRAP #3
        // raises vector 35. The address passed on is the one after the TRAP.
        raise(m68k_row(in.op).vector + in.src.value, next);
        return;
    case m68k_op::stop:
        charge(base, 1);
        return set_sr(hex(in.src.value & 0xFFFF), "cpu_state.stopped = 1;");
    case m68k_op::move_to_sr: {
        charge_insn(in, base);
        location src = prepare(in.src, 2);
        return set_sr(format("uint16_t(%s)", load(src, 2).c_str()));
    }
    case m68k_op::andi_sr:
    case m68k_op::ori_sr:
    case m68k_op::eori_sr:
    case m68k_op::andi_ccr:
    case m68k_op::ori_ccr:
    case m68k_op::eori_ccr: {
        // The row's flow tells the SR forms from the CCR forms. The operator is then chosen by
        // pairs, with EOR as what remains.
        const bool sr = m68k_row(in.op).flow == m68k_flow::sr_write;
        const char* op = in.op == m68k_op::andi_sr || in.op == m68k_op::andi_ccr ? "&"
                         : in.op == m68k_op::ori_sr || in.op == m68k_op::ori_ccr ? "|"
                                                                                 : "^";
        charge(base, 1);
        // The SR forms use all 16 bits of the immediate and end the routine through set_sr. The
        // CCR forms change only the low byte, so the routine can go on after them.
        if (sr)
            return set_sr(
                format("uint16_t(get_sr(F) %s %s)", op, hex(in.src.value & 0xFFFF).c_str()));
        w_.line("m68k::set_ccr(F, (get_sr(F) & 0xFFu) %s %s);", op,
                hex(in.src.value & 0xFF).c_str());
        return;
    }
    case m68k_op::move_to_ccr: {
        charge_insn(in, base);
        location src = prepare(in.src, 2);
        w_.line("m68k::set_ccr(F, %s);", load(src, 2).c_str());
        return;
    }
    case m68k_op::move_from_sr: {
        charge_insn(in, base);
        location dst = prepare(in.dst, 2);
        store(dst, 2, "get_sr(F)");
        return;
    }
    case m68k_op::move_usp:
        charge(base, 1);
        // An address register as the source means An to USP. In supervisor mode the user stack
        // pointer is held in other_sp; in user mode it is A7 itself, so the generated code tests
        // the S flag at run time.
        if (in.src.mode == m68k_ea::areg)
            w_.line("if (cpu_state.flag_s) cpu_state.other_sp = A[%d]; else A[7] = A[%d];",
                    in.src.reg, in.src.reg);
        else w_.line("A[%d] = cpu_state.flag_s ? cpu_state.other_sp : A[7];", in.dst.reg);
        return;
    default: {  // invalid, ILLEGAL, line A, line F
        charge(base, 1);
        // Unlike TRAP, these pass the instruction's own address, not the next one.
        raise(m68k_row(in.op).vector, in.address);
        return;
    }
    }
}

void routine_emitter::control_flow(const m68k_insn& in) {
    const uint32_t base = base_charge(in);
    const uint32_t next = next_address(in);
    switch (in.op) {
    case m68k_op::rte:
        charge(base, 1);
        flush();
        // The status word lies on top of the frame and the program counter below it. Both must be
        // popped before cpu_set_sr, which may change the stack pointers; a later pop could come
        // from the other stack.
        w_.line("const uint32_t sr = pop16(A[7]);");
        w_.line("cpu_state.pc = pop32(A[7]);");
        sync();
        w_.line("cpu_set_sr(uint16_t(sr));");
        w_.line("return;");
        return;
    case m68k_op::rts:
        charge(base, 1);
        // The string form of exit_to takes an expression for a target known only at run time; the
        // numeric form takes an address known now.
        exit_to(std::string("pop32(A[7])"));
        return;
    case m68k_op::rtr:
        charge(base, 1);
        flush();
        // The flags word is on top of the return address, so it has to be popped first.
        w_.line("m68k::set_ccr(F, pop16(A[7]));");
        exit_to(std::string("pop32(A[7])"));
        return;
    case m68k_op::bra:
        charge(base, 1);
        transfer(in.address, in.target, true);
        return;
    case m68k_op::bcc: {
        const bool word = in.size == 2;
        w_.open("if (%s)", condition(in).c_str());
        {
            // The taken and the untaken path both charge this one instruction. The totals are
            // saved here and put back after the transfer, or the untaken path would be charged for
            // both.
            const uint64_t saved_cycles = pending_cycles_;
            const uint32_t saved_insns = pending_insns_;
            charge(base, 1);
            transfer(in.address, in.target, true);
            pending_cycles_ = saved_cycles;
            pending_insns_ = saved_insns;
        }
        w_.close();
        // The base is the cost of a taken branch. A 68000 takes 10 cycles for that, but 8 for an
        // untaken byte branch and 12 for an untaken word branch, so the adjustment can be negative
        // and is added as a signed number.
        charge(uint64_t(int64_t(base) + m68k::branch_cycles_adjust(false, word)), 1);
        return;
    }
    case m68k_op::dbcc: {
        // There are three outcomes: a branch, a counter that has run out, and a condition that
        // held. Each is charged from these same saved totals, since only one of them happens in a
        // run.
        const uint64_t saved_cycles = pending_cycles_;
        const uint32_t saved_insns = pending_insns_;
        w_.open("if (!%s)", condition(in).c_str());
        // The branch is taken while the decremented counter has not run out: a low word of 1
        // becomes 0 and branches, a low word of 0 becomes 0xFFFF and falls through.
        w_.open("if (m68k::decrement_counter(D[%d]))", in.dst.reg);
        charge(base, 1);
        transfer(in.address, in.target, true);
        w_.close();
        pending_cycles_ = saved_cycles;
        pending_insns_ = saved_insns;
        charge(uint64_t(int64_t(base) + m68k::dbcc_cycles_adjust(false, true)), 1);
        // This arm and the else arm go on to the same following code with different costs, so each
        // must flush its own charge before they join.
        flush();
        w_.close();
        // The condition held: no decrement.
        w_.open("else");
        pending_cycles_ = saved_cycles;
        pending_insns_ = saved_insns;
        charge(uint64_t(int64_t(base) + m68k::dbcc_cycles_adjust(true, false)), 1);
        flush();
        w_.close();
        return;
    }
    case m68k_op::bsr:
        charge(base, 1);
        flush();
        w_.line("push32(A[7], %s);", hex(next).c_str());
        exit_to(in.target);
        return;
    case m68k_op::jsr:
    case m68k_op::jmp: {
        const bool call = in.op == m68k_op::jsr;
        charge(base, 1);
        flush();
        // In these three modes the target follows from the instruction alone, so src.value can be
        // used as a fixed address. Other modes depend on registers.
        const bool constant = in.src.mode == m68k_ea::abs_w || in.src.mode == m68k_ea::abs_l ||
                              in.src.mode == m68k_ea::pc_disp;
        if (constant) {
            if (call) w_.line("push32(A[7], %s);", hex(next).c_str());
            exit_to(in.src.value);
        } else {
            // The target is worked out before the push, because the push moves A7. With A7 at
            // 0x1000, JSR 4(A7) must go to 0x1004; worked out afterwards it would be 0x1000.
            w_.line("const uint32_t target = %s;", control_address(in.src).c_str());
            if (call) w_.line("push32(A[7], %s);", hex(next).c_str());
            exit_to(std::string("target"));
        }
        return;
    }
    default:  // NOP, RESET
        charge(base, 1);
        return;
    }
}

void routine_emitter::move(const m68k_insn& in) {
    const int size = in.size;
    const uint32_t base = base_charge(in);
    switch (in.op) {
    case m68k_op::move: {
        charge_insn(in, base);
        location src = prepare(in.src, size);
        std::string v = load(src, size);
        // A source that is not memory is copied before the destination is prepared, which may
        // change the register: MOVE.L A0,-(A0) has to store the A0 from before the decrement. The
        // flags below then use the same copy.
        if (!is_memory(src.mode)) {
            std::string t = w_.temp("v");
            w_.line("const uint32_t %s = %s;", t.c_str(), v.c_str());
            v = t;
        }
        location dst = prepare(in.dst, size);
        store(dst, size, v);
        if (flags_needed(in)) w_.line("m68k::set_logic_flags<%d>(F, %s);", size * 8, v.c_str());
        return;
    }
    case m68k_op::movea: {
        charge_insn(in, base);
        location src = prepare(in.src, size);
        std::string v = load(src, size);
        // A word is sign-extended to fill the whole address register, so 0x8000 becomes
        // 0xFFFF8000. MOVEA leaves the flags alone.
        if (size == 2) w_.line("A[%d] = uint32_t(int32_t(int16_t(%s)));", in.dst.reg, v.c_str());
        else w_.line("A[%d] = %s;", in.dst.reg, v.c_str());
        return;
    }
    case m68k_op::moveq:
        charge(base, 1);
        // The value goes to all 32 bits as it stands, so it must already be sign-extended.
        w_.line("D[%d] = %s;", in.dst.reg, hex(in.src.value).c_str());
        if (flags_needed(in))
            w_.line("m68k::set_logic_flags<32>(F, %s);", hex(in.src.value).c_str());
        return;
    case m68k_op::lea:
        charge(base, 1);
        w_.line("A[%d] = %s;", in.dst.reg, control_address(in.src).c_str());
        return;
    case m68k_op::pea:
        charge(base, 1);
        flush();
        w_.line("push32(A[7], %s);", control_address(in.src).c_str());
        return;
    case m68k_op::link:
        charge(base, 1);
        flush();
        // The order matters: the old An is saved, An then points at the saved copy, and only then
        // is the frame made. LINK A6,#-8 with A7 at 0x1000 gives A6 = 0xFFC and A7 = 0xFF4; the
        // negative size works by unsigned wrapping.
        w_.line("push32(A[7], A[%d]);", in.dst.reg);
        w_.line("A[%d] = A[7];", in.dst.reg);
        w_.line("A[7] += %s;", hex(in.src.value).c_str());
        return;
    case m68k_op::unlk:
        charge(base, 1);
        flush();
        // A7 must move first, since the saved An lies where An points. With A6 at 0xFFC the pop
        // reads there and leaves A7 at 0x1000.
        w_.line("A[7] = A[%d];", in.dst.reg);
        w_.line("A[%d] = pop32(A[7]);", in.dst.reg);
        return;
    default: {  // EXG
        charge(base, 1);
        auto name = [](const m68k_operand& o) {
            return format("%c[%d]", o.mode == m68k_ea::dreg ? 'D' : 'A', o.reg);
        };
        std::string a = name(in.src), b = name(in.dst);
        // The first register is overwritten before the second is assigned, so its old value has to
        // wait in t.
        w_.line("const uint32_t t = %s;", a.c_str());
        w_.line("%s = %s;", a.c_str(), b.c_str());
        w_.line("%s = t;", b.c_str());
        return;
    }
    }
}

void routine_emitter::movem(const m68k_insn& in) {
    const int size = in.size;
    const uint16_t mask = in.reg_mask;
    // The cost grows with the number of registers in the mask, which is known now, so one constant
    // covers the whole transfer.
    charge(base_charge(in) + uint64_t(m68k::movem_register_cycles(mask, size == 4)), 1);
    flush();
    auto reg = [](int i) { return format("%c[%d]", i < 8 ? 'D' : 'A', i & 7); };
    // An empty list in a control mode moves nothing and changes nothing.
    const m68k_ea mode = in.dst.mode != m68k_ea::none ? in.dst.mode : in.src.mode;
    // With an empty list the -(An) and (An)+ forms go on, and write An back unchanged.
    if (mask == 0 && mode != m68k_ea::predec && mode != m68k_ea::postinc) return;
    if (in.dst.mode != m68k_ea::none) {  // registers to memory
        if (in.dst.mode == m68k_ea::predec) {
            const int an = in.dst.reg;
            w_.line("uint32_t address = A[%d];", an);
            // Bit 0 selects A7 ... bit 15 D0; stored from A7 down to D0.
            // An itself changes only at the end, so its old value is stored.
            for (int bit = 0; bit < 16; ++bit) {
                if (!(mask & (1u << bit))) continue;
                // The mask is reversed in this mode. With 0xC000, bit 14 stores D1 first and bit
                // 15 then stores D0, which ends up at the lowest address.
                const int r = 15 - bit;
                std::string value = reg(r);
                if (size == 4) {
                    // Low word first, as a -(An) long is written.
                    w_.line("address -= 4;");
                    w_.line("write32_descending(address, %s);", value.c_str());
                } else {
                    w_.line("address -= 2;");
                    w_.line("write16(address, %s);", value.c_str());
                }
            }
            w_.line("A[%d] = address;", an);
        } else {
            w_.line("uint32_t address = %s;", control_address(in.dst).c_str());
            // Here bit 0 is D0, and the registers go to rising addresses up to A7.
            for (int r = 0; r < 16; ++r) {
                if (!(mask & (1u << r))) continue;
                w_.line("write%d(address, %s);", size * 8, reg(r).c_str());
                w_.line("address += %d;", size);
            }
        }
        return;
    }
    // memory to registers
    const bool postinc = in.src.mode == m68k_ea::postinc;
    // The address is kept in a local, so that loading the base register from the list does not
    // disturb the reads that follow.
    if (postinc) w_.line("uint32_t address = A[%d];", in.src.reg);
    else w_.line("uint32_t address = %s;", control_address(in.src).c_str());
    for (int r = 0; r < 16; ++r) {
        if (!(mask & (1u << r))) continue;
        // A word load fills the whole register, data registers included: 0x8000 is loaded as
        // 0xFFFF8000.
        if (size == 2) w_.line("%s = uint32_t(int32_t(int16_t(read16(address))));", reg(r).c_str());
        else w_.line("%s = read32(address);", reg(r).c_str());
        w_.line("address += %d;", size);
    }
    // The write-back comes last and wins over a value loaded into the same register: MOVEM.L
    // (A0)+,D0/A0 leaves A0 at its start plus 8.
    if (postinc) w_.line("A[%d] = address;", in.src.reg);
    return;
}

void routine_emitter::movep(const m68k_insn& in) {
    charge(base_charge(in), 1);
    flush();
    // The operand in displacement mode is the memory side, which gives the direction.
    const bool to_memory = in.dst.mode == m68k_ea::disp;
    const m68k_operand& mem = to_memory ? in.dst : in.src;
    const int dreg = to_memory ? in.src.reg : in.dst.reg;
    w_.line("const uint32_t address = A[%d] + %s;", mem.reg, hex(uint32_t(mem.disp)).c_str());
    const int bytes = in.size;
    if (to_memory) {
        // The highest byte goes first, to every other address. A long is shifted by 24, 16, 8 and
        // 0 for offsets 0, 2, 4 and 6.
        for (int i = 0; i < bytes; ++i)
            w_.line("write8(address + %d, D[%d] >> %d);", 2 * i, dreg, 8 * (bytes - 1 - i));
    } else {
        w_.line("uint32_t value = 0;");
        for (int i = 0; i < bytes; ++i)
            w_.line("value = (value << 8) | read8(address + %d);", 2 * i);
        // The word form must keep the upper half of the register; the long form replaces it all.
        if (bytes == 2) w_.line("D[%d] = (D[%d] & 0xFFFF0000u) | value;", dreg, dreg);
        else w_.line("D[%d] = value;", dreg);
    }
    return;
}

// Two-operand arithmetic, logic and compare.
void routine_emitter::arithmetic(const m68k_insn& in) {
    const int size = in.size;
    const int bits = size * 8;
    const uint32_t base = base_charge(in);
    switch (in.op) {
    case m68k_op::adda:
    case m68k_op::suba:
    case m68k_op::cmpa: {
        charge_insn(in, base);
        location src = prepare(in.src, size);
        std::string s = load(src, size);
        // A compare whose flags are not needed has no result. Its operand is still prepared and
        // loaded first, so that the steps of its addressing are not lost.
        if (in.op == m68k_op::cmpa && !flags_needed(in)) {
            discard(src, s);
            return;
        }
        std::string t = w_.temp("s");
        // The operation works on the whole address register, so a word source is sign-extended
        // first: ADDA.W #$FFFF,A0 takes 1 away.
        if (size == 2)
            w_.line("const uint32_t %s = uint32_t(int32_t(int16_t(%s)));", t.c_str(), s.c_str());
        else w_.line("const uint32_t %s = %s;", t.c_str(), s.c_str());
        if (in.op == m68k_op::cmpa) w_.line("cmp32(F, %s, A[%d]);", t.c_str(), in.dst.reg);
        else w_.line("A[%d] %s= %s;", in.dst.reg, in.op == m68k_op::adda ? "+" : "-", t.c_str());
        return;
    }
    case m68k_op::cmp:
    case m68k_op::cmpi:
    case m68k_op::cmpm:
    case m68k_op::addx:
    case m68k_op::subx:
    case m68k_op::abcd:
    case m68k_op::sbcd: {
        charge_insn(in, base);
        // The source is finished before the destination is prepared, so CMPM (A0)+,(A0)+ compares
        // two successive cells, the first as the source.
        location src = prepare(in.src, size);
        std::string s = load(src, size);
        location dst = prepare(in.dst, size);
        std::string d = load(dst, size);
        // A destination that is only read marks the compares; the others go on to store a result.
        if (m68k_row(in.op).dst == m68k_access::read) {  // CMP, CMPI, CMPM
            if (flags_needed(in)) {
                w_.line("cmp%d(F, %s, %s);", bits, s.c_str(), d.c_str());
            } else {
                discard(src, s);
                discard(dst, d);
            }
            return;
        }
        // These four take the X flag in from F, so they use the flag helpers even when nobody
        // needs the flags they set.
        std::string r = w_.temp("r");
        if (in.op == m68k_op::abcd)
            w_.line("const uint32_t %s = abcd8(F, %s, %s);", r.c_str(), s.c_str(), d.c_str());
        else if (in.op == m68k_op::sbcd)
            w_.line("const uint32_t %s = m68k::sbcd(F, %s, %s);", r.c_str(), s.c_str(), d.c_str());
        else
            w_.line("const uint32_t %s = m68k::%s<%d>(F, %s, %s);", r.c_str(), m68k_row(in.op).ops,
                    bits, s.c_str(), d.c_str());
        store(dst, size, r);
        return;
    }
    default: break;
    }
    if (in.dst.mode == m68k_ea::areg) {  // ADDQ/SUBQ to An: all 32 bits, no flags
        charge(base, 1);
        w_.line("A[%d] %s= %s;", in.dst.reg, in.op == m68k_op::addq ? "+" : "-",
                hex(in.src.value).c_str());
        return;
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
    // The name is passed to %s through data() below, which works because the view spans the
    // table's whole C string.
    const std::string_view name = m68k_row(in.op).ops;
    if (!flags_needed(in)) {
        const char* op = name == "add"    ? "+"
                         : name == "sub"  ? "-"
                         : name == "and_" ? "&"
                         : name == "or_"  ? "|"
                                          : "^";
        // The destination stands on the left, as SUB needs. The result may run past the operand's
        // width, as 0xFF + 1 = 0x100 does for a byte, so store is given the size.
        w_.line("const uint32_t %s = %s %s %s;", r.c_str(), d.c_str(), op, s.c_str());
        store(dst, size, r);
        return;
    }
    // ADD and SUB go through the unit's own helpers.
    const std::string fn = name == "add" || name == "sub"
                               ? format("%s%d", name.data(), bits)
                               : format("m68k::%s<%d>", name.data(), bits);
    w_.line("const uint32_t %s = %s(F, %s, %s);", r.c_str(), fn.c_str(), s.c_str(), d.c_str());
    store(dst, size, r);
    return;
}

void routine_emitter::multiply_divide(const m68k_insn& in) {
    const uint32_t base = base_charge(in);
    const int reg = in.dst.reg;
    if (in.op == m68k_op::mulu || in.op == m68k_op::muls) {
        charge_insn(in, base);
        location src = prepare(in.src, 2);
        std::string s = load(src, 2);
        // Without flags a plain product is enough, as it fits 32 bits: the largest unsigned one is
        // 0xFFFF * 0xFFFF = 0xFFFE0001, the largest signed one 0x8000 * 0x8000 = 0x40000000.
        if (flags_needed(in))
            w_.line("D[%d] = m68k::%s(F, %s, D[%d]);", reg,
                    in.op == m68k_op::mulu ? "mulu" : "muls", s.c_str(), reg);
        else if (in.op == m68k_op::mulu)
            w_.line("D[%d] = (%s & 0xFFFFu) * (D[%d] & 0xFFFFu);", reg, s.c_str(), reg);
        else
            w_.line("D[%d] = uint32_t(int32_t(int16_t(%s)) * int32_t(int16_t(D[%d])));", reg,
                    s.c_str(), reg);
        return;
    }
    charge(base, 1);
    // The charge is flushed before the generated test, so that it counts whether or not the
    // exception is raised.
    flush();
    location src = prepare(in.src, 2);
    std::string s = load(src, 2);
    if (in.op == m68k_op::chk) {
        w_.open("if (m68k::chk(F, D[%d], %s))", reg, s.c_str());
        // Vector 6 is the 68000's CHK exception; vector 5, below, is its division by zero. Both
        // are given the address of the next instruction.
        raise(6, next_address(in));
        w_.close();
        return;
    }
    // The helper works on a copy, which goes in as the dividend and comes out as the result. The
    // register is written only after the test for the exception.
    w_.line("uint32_t quotient = D[%d];", reg);
    w_.open("if (!m68k::%s(F, %s, &quotient))", in.op == m68k_op::divu ? "divu" : "divs",
            s.c_str());
    raise(5, next_address(in));
    w_.close();
    w_.line("D[%d] = quotient;", reg);
    return;
}

// One-operand instructions.
void routine_emitter::unary(const m68k_insn& in) {
    const int size = in.size;
    const int bits = size * 8;
    charge_insn(in, base_charge(in));
    const bool flags = flags_needed(in);
    if (in.op == m68k_op::tst) {
        location src = prepare(in.src, size);
        const std::string v = load(src, size);
        if (flags) w_.line("m68k::set_logic_flags<%d>(F, %s);", bits, v.c_str());
        else discard(src, v);
        return;
    }
    // One prepare serves both the load and the store, so that (An)+ or -(An) moves the register
    // once.
    location dst = prepare(in.dst, size);
    switch (in.op) {
    // CLR and Scc return before the load further down, since their result does not depend on the
    // old value. With flags, the helper sets them and its return value is what is stored.
    case m68k_op::clr: store(dst, size, flags ? "m68k::clr(F)" : "0u"); return;
    case m68k_op::scc: store(dst, 1, format("(%s ? 0xFFu : 0u)", condition(in).c_str())); return;
    case m68k_op::swap:
        // SWAP exchanges the halves: 0x12345678 becomes 0x56781234.
        if (flags) store(dst, 4, format("m68k::swap(F, D[%d])", dst.reg));
        else store(dst, 4, format("(D[%d] >> 16 | D[%d] << 16)", dst.reg, dst.reg));
        return;
    case m68k_op::ext:
        // The size is that of the result, so the source is half as wide: EXT.W extends a byte,
        // 0x80 to 0xFF80, and EXT.L a word.
        if (flags) store(dst, size, format("m68k::ext<%d>(F, D[%d])", bits, dst.reg));
        else
            store(dst, size,
                  format("uint32_t(int32_t(int%d_t(D[%d])))", bits == 16 ? 8 : 16, dst.reg));
        return;
    default: break;
    }
    std::string d = load(dst, size);
    if (in.op == m68k_op::nbcd) {
        w_.line("uint32_t r = 0;");
        // The helper says whether there is a result to write, so the store is emitted inside the
        // test.
        w_.open("if (m68k::nbcd(F, %s, &r))", d.c_str());
        store(dst, 1, "r");
        w_.close();
        return;
    }
    if (in.op == m68k_op::tas) {
        store(dst, 1, format("m68k::tas(F, %s)", d.c_str()));
        return;
    }
    std::string r = w_.temp("r");
    // Only NEG and NOT have a flagless form. NEGX takes X in from F and has to use its helper.
    if (!flags && (in.op == m68k_op::neg || in.op == m68k_op::not_))
        w_.line("const uint32_t %s = %s%s;", r.c_str(), in.op == m68k_op::neg ? "0u - " : "~",
                d.c_str());
    else
        w_.line("const uint32_t %s = m68k::%s<%d>(F, %s);", r.c_str(), m68k_row(in.op).ops, bits,
                d.c_str());
    store(dst, size, r);
    return;
}

// BTST, BCHG, BCLR, BSET: a long in Dn, a byte in memory.
void routine_emitter::bit_operation(const m68k_insn& in) {
    charge_insn(in, base_charge(in));
    const bool reg_dst = in.dst.mode == m68k_ea::dreg;
    const int size = reg_dst ? 4 : 1;
    const uint32_t modulo = reg_dst ? 31 : 7;
    // The bit number wraps at the width of the destination: 35 on a data register means bit 3, and
    // 9 on a memory byte means bit 1.
    std::string bit = in.src.mode == m68k_ea::imm ? hex(in.src.value & modulo)
                                                  : format("(D[%d] & %uu)", in.src.reg, modulo);
    location dst = prepare(in.dst, size);
    std::string d = load(dst, size);
    // The flagless forms rely on << binding tighter than ^ and |; only the & form needs its own
    // brackets. BTST writes nothing back, so its loaded value is discarded.
    if (!flags_needed(in)) {
        if (in.op == m68k_op::btst) discard(dst, d);
        else
            store(dst, size,
                  format(in.op == m68k_op::bchg   ? "(%s ^ 1u << %s)"
                         : in.op == m68k_op::bclr ? "(%s & ~(1u << %s))"
                                                  : "(%s | 1u << %s)",
                         d.c_str(), bit.c_str()));
        return;
    }
    // Z tells the state of the bit before the change, so the helpers get the old value. BTST alone
    // has no store.
    if (in.op == m68k_op::btst) w_.line("m68k::bit_test(F, %s, %s);", d.c_str(), bit.c_str());
    else
        store(dst, size,
              format("m68k::%s(F, %s, %s)", m68k_row(in.op).ops, d.c_str(), bit.c_str()));
    return;
}

// Shifts and rotates: a register by a count, or a memory word by one.
void routine_emitter::shift(const m68k_insn& in) {
    const uint32_t base = base_charge(in);
    const char* name = m68k_row(in.op).ops;
    if (in.dst.mode != m68k_ea::dreg) {
        charge_insn(in, base);
        location dst = prepare(in.dst, 2);
        std::string d = load(dst, 2);
        store(dst, 2, format("m68k::%s<16>(F, %s, 1)", name, d.c_str()));
        return;
    }
    std::string count;
    if (in.src.mode == m68k_ea::imm) {
        // The cost of an immediate count is known now and joins the constant charge.
        charge(base + uint64_t(m68k::shift_count_cycles(in.src.value)), 1);
        count = hex(in.src.value);
    } else {
        charge(base, 1);
        // The 68000 takes a register count modulo 64, so 65 shifts by 1.
        count = format("(D[%d] & 63u)", in.src.reg);
        // This cost depends on the register at run time. The line must come before the shift is
        // stored, because LSL.L D0,D0 overwrites its own count.
        w_.line("cpu_state.cycles += m68k::shift_count_cycles(D[%d]);", in.src.reg);
    }
    location dst = prepare(in.dst, in.size);
    const bool plain = in.op == m68k_op::asl || in.op == m68k_op::lsl || in.op == m68k_op::lsr ||
                       in.op == m68k_op::asr;
    // Register counts stay with the helpers, since they reach 63 and a C++ shift of 32 bits by 32
    // or more is undefined. Rotates are left to them as well.
    if (in.src.mode == m68k_ea::imm && plain && !flags_needed(in)) {
        // A count of 1 to 8, within the width.
        const int bits = in.size * 8;
        const uint32_t n = in.src.value;
        const int r = in.dst.reg;
        // ASL and LSL differ only in flags, so they share one form. LSR masks first, to keep
        // higher bits from moving in: LSR.B #4 of 0x1234 gives 0x34 >> 4 = 3. ASR sign-extends
        // first, so ASR.B #1 of 0x80 gives 0xC0 in the low byte.
        if (in.op == m68k_op::asl || in.op == m68k_op::lsl)
            store(dst, in.size, format("(D[%d] << %u)", r, n));
        else if (in.op == m68k_op::lsr)
            store(dst, in.size,
                  format("((D[%d] & %s) >> %u)", r,
                         hex(uint32_t(0xFFFFFFFFull >> (32 - bits))).c_str(), n));
        else store(dst, in.size, format("uint32_t(int32_t(int%d_t(D[%d])) >> %u)", bits, r, n));
        return;
    }
    store(dst, in.size,
          format("m68k::%s<%d>(F, D[%d], %s)", name, in.size * 8, in.dst.reg, count.c_str()));
    return;
}
