/*
 * Decides where control goes after a call whose callee may treat its return address as data. A
 * short scan that tracks no values, cached per callee, first asks whether the callee touches the
 * stack slot holding that address; if it does not, the default result is returned. Otherwise the
 * callee is interpreted over partly known values, with the return address tagged in a modelled
 * stack. The tag follows the address through registers, arithmetic and pushes until a return or
 * jump leaves the callee. The paths of one run share a step budget and a set of findings, so a run
 * belongs to one callee and one return address.
 */
#include "tools/recompiler/call_return.h"

#include <algorithm>
#include <array>
#include <set>
#include <string_view>

#include "lib/m68k_interp/m68k_decode.h"
#include "lib/m68k_interp/m68k_isa.h"
#include "lib/m68k_interp/m68k_ops.h"

namespace {

// Where the callee's stack starts: work RAM, which holds no code. The
// return address sits at slot.
constexpr uint32_t slot = memory_map::work_ram_end - 0x1000;
// The modelled stack covers stack_low up to slot + 4. Writes outside it are dropped, and reads
// outside it come from the image or are unknown.
constexpr uint32_t stack_low = slot - 0x1000;
constexpr int max_steps = 4000;  // over all paths of one call
// Counts the first path too. Once this many were started, an unknown branch no longer splits and
// the path just goes on at the higher address.
constexpr size_t max_paths = 64;
// Counts instructions, not bytes, and includes the BRA and JMP instructions followed, so a branch
// to itself cannot hold the scan. A scanned subroutine gets a count of its own.
constexpr int prescan_length = 24;

// A register or memory value as far as the run can tell. The number in v is still computed when
// known is false, so test known (or low_known for a word) before relying on it.
struct value {
    bool known = false;
    bool from_return = false;  // the return address, or an address computed from it
    uint32_t v = 0;
    bool low_known = false;  // the low word is known though the rest is not
};

// The tag is kept per byte, so a return address that is saved and reloaded keeps it even when
// moved in pieces.
struct stack_byte {
    uint8_t byte;
    bool from_return;
};

// The condition codes, as the semantics of m68k_ops.h set and test them.
struct condition_codes {
    uint8_t flag_x = 0, flag_n = 0, flag_z = 0, flag_v = 0, flag_c = 0;
};

// A path's whole state, copied when a branch splits it, so the two sides cannot disturb each
// other's registers or stack.
struct path_state {
    uint32_t pc = 0;
    std::array<value, 16> r{};  // D0-D7, A0-A7
    // Keyed by 24-bit address. A byte missing from the map is unknown, not zero.
    std::map<uint32_t, stack_byte> stack;
    // Covers cc as a whole. The codes are also computed from unknown operands, so they mean
    // nothing while this is false.
    bool flags_known = false;
    condition_codes cc;
    std::vector<uint32_t> forked;  // conditional branches this path has split at
    std::vector<uint32_t> calls;   // where the calls it made pushed their return addresses
};

// Operand sizes are in bytes.
uint32_t mask_of(uint32_t size) {
    return m68k::with_width(size, [](auto bits) { return m68k::width_mask<bits>; });
}

// Widens to 32 bits: 0x8000 of size 2 becomes 0xFFFF8000, while a value of size 4 stays as it is.
uint32_t sign_extend(uint32_t v, uint32_t size) {
    return m68k::with_width(size, [v](auto bits) { return uint32_t(m68k::sign_extend<bits>(v)); });
}

// Where an operand lives once its address is formed.
struct place {
    // Registers are numbered 0-15 with the address registers from 8. A mem place may have an
    // unknown address: reading it gives an unknown value and writing it does nothing.
    enum kind_t : uint8_t { none, reg, mem, imm } kind = none;
    int reg_index = 0;
    value address;   // mem
    value constant;  // imm
};

// Interprets one callee for one return address. The findings below add up over the paths and are
// not reset, so a new call needs a new evaluator.
class evaluator {
public:
    evaluator(const decoded_program& program, uint32_t return_address)
        : program_(program), image_(program.image()), return_address_(return_address) {}

    // Walks paths from a work list used as a stack, so the side queued last is followed first. It
    // ends when no path is left or the shared step budget is spent, and then judges by what was
    // found up to that point.
    call_return run(uint32_t callee) {
        path_state start;
        start.pc = callee;
        // The state just after the call: SP points at the return address, and the other registers
        // are unknown.
        start.r[15] = {true, false, slot};
        // Big-endian, highest byte first: 0x00012346 is laid out as 00 01 23 46 from slot upwards,
        // with the four bytes tagged.
        for (int i = 0; i < 4; ++i)
            start.stack[slot + uint32_t(i)] = {uint8_t(return_address_ >> (24 - 8 * i)), true};
        std::vector<path_state> paths{start};
        size_t started = 1;
        while (!paths.empty() && steps_ < max_steps) {
            path_state s = std::move(paths.back());
            paths.pop_back();
            walk(s, paths, started);
        }
        call_return result;
        // Must come before the test of resumes_: a plain RTS also records the return address
        // there, and without this line an ordinary callee would be reported as past_data.
        if (!touched_) return result;
        // One known resume address outweighs a thread found on another path. The set hands the
        // addresses over in ascending order without duplicates.
        if (!resumes_.empty()) {
            result.kind = call_return::past_data;
            result.resumes.assign(resumes_.begin(), resumes_.end());
        } else {
            // The register and cell mean something only for a thread. A callee that read its
            // return address but gave neither finding is unknown.
            result.kind = thread_ ? call_return::thread : call_return::unknown;
            result.thread_register = thread_register_;
            result.thread_cell = thread_cell_;
        }
        return result;
    }

    // Whether the run stopped at its bound of instructions.
    bool used_up() const { return steps_ >= max_steps; }

private:
    const decoded_program& program_;
    const code_image& image_;
    uint32_t return_address_;
    // Shared by the paths of the run, so one long loop also uses up the budget of the paths still
    // queued.
    int steps_ = 0;
    bool touched_ = false;  // the return address was read other than by RTS
    bool thread_ = false;
    uint8_t thread_register_ = 0;
    uint8_t thread_cell_ = 4;
    std::set<uint32_t> resumes_;

    // Builds the value big-endian. One unknown byte makes the whole value unknown, and one tagged
    // byte tags the whole. Bytes fetched from the image carry no tag, so data read through the
    // return address counts as a plain number.
    value read(const path_state& s, uint32_t address, uint32_t size) {
        value out{true, false, 0};
        // True for a partial overlap too, such as a word read at slot + 2. It is set before the
        // bytes are looked up, so it stands even if the value turns out unknown.
        if (address < slot + 4 && address + size > slot) touched_ = true;
        for (uint32_t i = 0; i < size; ++i) {
            const uint32_t a = (address + i) & 0xFFFFFF;
            uint8_t byte;
            if (a >= stack_low && a < slot + 4) {
                auto found = s.stack.find(a);
                if (found == s.stack.end()) return {};
                byte = found->second.byte;
                out.from_return = out.from_return || found->second.from_return;
            } else if (const uint8_t* p = image_.byte_pointer(a)) {
                byte = *p;
            } else {
                return {};
            }
            out.v = out.v << 8 | byte;
        }
        return out;
    }

    // Stores the highest byte at the lowest address. Bytes outside the modelled stack can be
    // skipped because reads there never consult the map.
    static void write(path_state& s, uint32_t address, uint32_t size, const value& v) {
        for (uint32_t i = 0; i < size; ++i) {
            const uint32_t a = (address + i) & 0xFFFFFF;
            if (a < stack_low || a >= slot + 4) continue;
            // An unknown value erases its bytes; otherwise a later read would return what was
            // there before and call it known.
            if (v.known) s.stack[a] = {uint8_t(v.v >> (8 * (size - 1 - i))), v.from_return};
            else s.stack.erase(a);
        }
    }

    // Forms the operand's address, with its register's increment or
    // decrement.
    static place locate(path_state& s, const m68k_operand& op, uint32_t size) {
        // Call this once per operand and keep the place for both reading and writing: a second
        // call would move a postincrement or predecrement register again.
        place p;
        // The register number matters because the 68000 moves A7 by 2 for a byte, to keep the
        // stack even.
        const uint32_t step = m68k::address_step(size, op.reg);
        value& base = s.r[size_t(8 + op.reg)];
        switch (op.mode) {
        case m68k_ea::dreg:
            p.kind = place::reg;
            p.reg_index = op.reg;
            break;
        case m68k_ea::areg:
            p.kind = place::reg;
            p.reg_index = 8 + op.reg;
            break;
        case m68k_ea::imm:
            p.kind = place::imm;
            p.constant = {true, false, op.value};
            break;
        case m68k_ea::ind:
        case m68k_ea::postinc:
            p.kind = place::mem;
            // Copied before the increment, so the place keeps the old address. The register moves
            // even when its value is unknown, which does no harm as known stays false.
            p.address = base;
            if (op.mode == m68k_ea::postinc) base.v += step;
            break;
        case m68k_ea::predec:
            p.kind = place::mem;
            base.v -= step;
            p.address = base;
            break;
        case m68k_ea::disp:
            p.kind = place::mem;
            p.address = base;
            p.address.v += uint32_t(op.disp);
            break;
        case m68k_ea::index:
        case m68k_ea::pc_index: {
            p.kind = place::mem;
            const value& index = s.r[op.index_reg];
            // For the PC form op.value serves as the base and the displacement is not added again.
            // The tag comes from the base alone. A word index is signed: 0xFFFE subtracts 2.
            const value b = op.mode == m68k_ea::index ? base : value{true, false, op.value};
            p.address = {b.known && index.known, b.from_return,
                         b.v + uint32_t(op.mode == m68k_ea::index ? op.disp : 0) +
                             (op.index_long ? index.v : uint32_t(m68k::sign_extend<16>(index.v)))};
            break;
        }
        case m68k_ea::abs_w:
        case m68k_ea::abs_l:
        case m68k_ea::pc_disp:
            p.kind = place::mem;
            p.address = {true, false, op.value};
            break;
        case m68k_ea::none: break;
        }
        return p;
    }

    // Narrow register reads are masked to the size, and a word or byte is known if just the low
    // word is. After MOVE.W #5,D0 into an unknown D0, a word read gives a known 5 but a long read
    // is unknown.
    value get(const path_state& s, const place& p, uint32_t size) {
        switch (p.kind) {
        case place::reg: {
            value v = s.r[size_t(p.reg_index)];
            v.v &= mask_of(size);
            v.known = v.known || (size < 4 && v.low_known);
            return v;
        }
        case place::imm: return p.constant;
        case place::mem: return p.address.known ? read(s, p.address.v, size) : value{};
        case place::none: break;
        }
        return {};
    }

    static void put(path_state& s, const place& p, uint32_t size, const value& v) {
        if (p.kind == place::reg) {
            value& r = s.r[size_t(p.reg_index)];
            // Address registers are replaced whole whatever the size, so callers must pass a value
            // already extended to 32 bits.
            if (size == 4 || p.reg_index >= 8) {
                r = v;
            } else {
                // A narrow write keeps the upper bits, so the full register is known only if it
                // was known before. A word write makes the low word known by itself; a byte write
                // does so only if that word was already known.
                const bool known = r.known && v.known;
                const bool low_known = v.known && (size == 2 || r.known || r.low_known);
                // The tag survives if both the old register and the new part carry it. Word
                // arithmetic on a tagged register therefore keeps it, and moving a constant into
                // the low word drops it.
                r = {known, r.from_return && v.from_return,
                     (r.v & ~mask_of(size)) | (v.v & mask_of(size)), low_known};
            }
        } else if (p.kind == place::mem) {
            // A write through an unknown pointer is taken to miss the stack.
            if (p.address.known) write(s, p.address.v, size, v);
        }
    }

    // The flags of MOVE, TST and CLR.
    static void logic_flags(path_state& s, const value& r, uint32_t size) {
        s.flags_known = r.known;
        m68k::with_width(size, [&](auto bits) { m68k::set_logic_flags<bits>(s.cc, r.v); });
    }

    // dst + src or dst - src, with the flags of ADD and SUB where `flags`
    // (ADDA and SUBA leave them).
    static value arith(path_state& s, bool subtract, const value& src, const value& dst,
                       uint32_t size, bool flags) {
        // ADDA and SUBA must leave the flags alone, but the shared add and sub helpers need
        // somewhere to put them, so theirs go into this scratch set.
        condition_codes dropped;
        condition_codes& cc = flags ? s.cc : dropped;
        const uint32_t r = m68k::with_width(size, [&](auto bits) {
            return subtract ? m68k::sub<bits>(cc, src.v, dst.v) : m68k::add<bits>(cc, src.v, dst.v);
        });
        // A tag on either operand is enough: return address 0x1000 plus 4 gives a tagged 0x1004,
        // which is later recognised as the place where the caller resumes.
        const value out{src.known && dst.known, src.from_return || dst.from_return, r};
        if (flags) s.flags_known = out.known;
        return out;
    }

    // The flags of CMP: dst - src.
    static void compare(path_state& s, const value& src, const value& dst, uint32_t size) {
        s.flags_known = src.known && dst.known;
        m68k::with_width(size, [&](auto bits) { m68k::cmp<bits>(s.cc, src.v, dst.v); });
    }

    // AND, OR or EOR with their flags, as the operation's row names them.
    static value logic(path_state& s, m68k_op op, const value& src, const value& dst,
                       uint32_t size) {
        // The row's name lets the plain and immediate forms share one path. Whatever is neither
        // and_ nor or_ is taken as EOR, so pass only the six logic operations.
        const std::string_view name = m68k_row(op).ops;
        const value out{src.known && dst.known, dst.from_return,
                        m68k::with_width(size, [&](auto bits) {
                            if (name == "and_") return m68k::and_<bits>(s.cc, src.v, dst.v);
                            if (name == "or_") return m68k::or_<bits>(s.cc, src.v, dst.v);
                            return m68k::eor<bits>(s.cc, src.v, dst.v);
                        })};
        s.flags_known = out.known;
        return out;
    }

    // A call's push of its return address.
    static void push(path_state& s, uint32_t v) {
        // The pushed address is untagged, since only the outer call's return address is of
        // interest. Noting where it lies lets RTS tell a return from this call from a jump through
        // a pushed address.
        s.r[15].v -= 4;
        write(s, s.r[15].v, 4, {true, false, v});
        s.calls.push_back(s.r[15].v);
    }

    // Where the callee leaves for good: its caller, past data, or a thread.
    void leave(const path_state& s, const value& target) {
        // A tagged target is an address in the caller at or near the call, so the caller goes on
        // there.
        if (target.known && target.from_return) {
            resumes_.insert(target.v);
            return;
        }
        // A walk: the target is read through the pointer it keeps.
        if (!target.known) return;
        // The target is a plain known address, so look for a register still pointing into the
        // caller's data. SP is left out, and if several registers match, the highest numbered one
        // is kept.
        for (size_t r = 0; r < 15; ++r) {
            if (s.r[r].known && s.r[r].from_return) {
                thread_ = true;
                // With return address 0x2000, a pointer now at 0x2002 has passed one word, so
                // cells are 2 bytes. Other distances are taken as 4-byte cells.
                thread_register_ = uint8_t(r);
                // The first cell is read by now: the pointer moved past it.
                thread_cell_ = s.r[r].v - return_address_ == 2 ? 2 : 4;
            }
        }
    }

    // Follows one path to its end, queueing the other side of branches
    // whose condition is not known.
    void walk(path_state& s, std::vector<path_state>& paths, size_t& started) {
        while (steps_++ < max_steps) {
            // Running out of code or onto an odd address ends the path without recording a way
            // out.
            if (image_.space_of(s.pc) == code_space::none || (s.pc & 1)) return;
            const m68k_insn insn = program_.decode(s.pc);
            const uint32_t next = s.pc + insn.length;
            const uint32_t size = insn.size ? insn.size : 4;
            // Set before the instruction is carried out: jumps overwrite it, and branch() reads it
            // back as the fall-through address.
            s.pc = next;
            switch (insn.op) {
            case m68k_op::nop: break;
            case m68k_op::move:
            case m68k_op::movea: {
                // The source is read before the destination is located, as the two may share a
                // register: in MOVE.L (A0)+,(A0)+ the destination must see the moved A0.
                const value v = get(s, locate(s, insn.src, size), size);
                const place to = locate(s, insn.dst, size);
                if (insn.op == m68k_op::movea) {
                    // MOVEA.W fills the whole register with the sign-extended word and leaves the
                    // flags as they were.
                    value wide = v;
                    wide.v = sign_extend(v.v, size);
                    put(s, to, 4, wide);
                } else {
                    put(s, to, size, v);
                    logic_flags(s, v, size);
                }
                break;
            }
            case m68k_op::moveq: {
                const value v{true, false, uint32_t(m68k::sign_extend<8>(insn.src.value))};
                put(s, locate(s, insn.dst, 4), 4, v);
                logic_flags(s, v, 4);
                break;
            }
            case m68k_op::lea: {
                const place p = locate(s, insn.src, 4);
                // Stores the address itself, tag included and without a memory read, so LEA 6(A0)
                // on a tagged A0 gives a tagged address.
                put(s, locate(s, insn.dst, 4), 4, p.address);
                break;
            }
            case m68k_op::pea: {
                const place p = locate(s, insn.src, 4);
                // SP moves after the operand's address is formed, so an SP-relative PEA uses the
                // old SP. The push is not added to calls: a later RTS to it is a jump, not a
                // return.
                s.r[15].v -= 4;
                write(s, s.r[15].v, 4, p.address);
                break;
            }
            case m68k_op::clr: {
                const place to =
                    locate(s, insn.dst.mode != m68k_ea::none ? insn.dst : insn.src, size);
                put(s, to, size, {true, false, 0});
                logic_flags(s, {true, false, 0}, size);
                break;
            }
            case m68k_op::tst: logic_flags(s, get(s, locate(s, insn.src, size), size), size); break;
            case m68k_op::add:
            case m68k_op::addi:
            case m68k_op::addq:
            case m68k_op::adda:
            case m68k_op::sub:
            case m68k_op::subi:
            case m68k_op::subq:
            case m68k_op::suba:
            case m68k_op::cmp:
            case m68k_op::cmpi:
            case m68k_op::cmpa: {
                const bool subtract = insn.op == m68k_op::sub || insn.op == m68k_op::subi ||
                                      insn.op == m68k_op::subq || insn.op == m68k_op::suba;
                // With an address register as destination a word source is sign-extended and the
                // operation is 32 bits wide: ADDA.W #$FFFE,A0 subtracts 2.
                const bool to_address = insn.dst.mode == m68k_ea::areg;
                const uint32_t width = to_address ? 4 : size;
                value src = get(s, locate(s, insn.src, size), size);
                if (to_address) src.v = sign_extend(src.v, size);
                const place to = locate(s, insn.dst, width);
                const value dst = get(s, to, width);
                // Operations whose row only reads the destination are the compares: they set flags
                // and must not store a result.
                if (m68k_row(insn.op).dst == m68k_access::read) compare(s, src, dst, width);
                else put(s, to, width, arith(s, subtract, src, dst, width, !to_address));
                break;
            }
            case m68k_op::and_:
            case m68k_op::andi:
            case m68k_op::or_:
            case m68k_op::ori:
            case m68k_op::eor:
            case m68k_op::eori: {
                const value src = get(s, locate(s, insn.src, size), size);
                const place to = locate(s, insn.dst, size);
                put(s, to, size, logic(s, insn.op, src, get(s, to, size), size));
                break;
            }
            case m68k_op::bclr:
            case m68k_op::bset:
            case m68k_op::bchg:
            case m68k_op::btst: {
                const value bit = get(s, locate(s, insn.src, 4), 4);
                // Bit operations work on 32 bits in a data register and on one byte in memory, so
                // the number wraps at 32 or 8: bit 35 of a register is bit 3.
                const uint32_t width = insn.dst.mode == m68k_ea::dreg ? 4 : 1;
                const place to = locate(s, insn.dst, width);
                value d = get(s, to, width);
                const uint32_t number = bit.v & (width * 8 - 1);
                s.flags_known = bit.known && d.known;  // Z, which is what tests use
                d.known = d.known && bit.known;
                if (insn.op == m68k_op::bclr) d.v = m68k::bclr(s.cc, d.v, number);
                else if (insn.op == m68k_op::bset) d.v = m68k::bset(s.cc, d.v, number);
                else if (insn.op == m68k_op::bchg) d.v = m68k::bchg(s.cc, d.v, number);
                else m68k::bit_test(s.cc, d.v, number);
                if (m68k_row(insn.op).dst != m68k_access::read) put(s, to, width, d);
                break;
            }
            case m68k_op::exg:
                std::swap(
                    s.r[size_t(insn.src.mode == m68k_ea::areg ? 8 + insn.src.reg : insn.src.reg)],
                    s.r[size_t(insn.dst.mode == m68k_ea::areg ? 8 + insn.dst.reg : insn.dst.reg)]);
                break;
            case m68k_op::movem: movem(s, insn, size); break;
            case m68k_op::bra: s.pc = insn.target; break;
            case m68k_op::bsr:
                push(s, next);
                s.pc = insn.target;
                break;
            case m68k_op::bcc:
            case m68k_op::dbcc:
                if (!branch(s, insn, paths, started)) return;
                break;
            case m68k_op::jsr:
            case m68k_op::jmp: {
                const place p = locate(s, insn.src, 4);
                // With SP above the slot the return address has been popped, so a computed, tagged
                // or unknown jump is a way out. A jump to an address written in the instruction is
                // followed as part of the callee.
                if (s.r[15].v >= slot + 4 && insn.op == m68k_op::jmp &&
                    (p.address.from_return || !p.address.known ||
                     !(insn.src.mode == m68k_ea::abs_l || insn.src.mode == m68k_ea::abs_w ||
                       insn.src.mode == m68k_ea::pc_disp))) {
                    leave(s, p.address);
                    return;
                }
                if (!p.address.known) return;
                if (insn.op == m68k_op::jsr) push(s, next);
                s.pc = p.address.v;
                break;
            }
            case m68k_op::rts: {
                // A return from a call the callee made goes on inside, and
                // so does one to an address pushed below the return
                // address; the return address itself, or one computed
                // from it, or anything popped from where it was, leaves
                // the callee.
                const uint32_t sp = s.r[15].v;
                // Matched by stack position: the RTS returns from the callee's own call only if SP
                // is back where that call pushed its address.
                const bool from_call = !s.calls.empty() && s.calls.back() == sp;
                if (from_call) s.calls.pop_back();
                // Popping the return address with RTS is normal use, so the mark that read() may
                // set is undone. Without this, plain callees would count as touching it.
                const bool seen = touched_;
                const value to = read(s, sp, 4);
                touched_ = seen;
                s.r[15].v += 4;
                // Covers both the untouched slot and an adjusted address pushed back lower down,
                // as with PEA 2(A0) followed by RTS.
                if (!from_call && to.known && to.from_return) {
                    resumes_.insert(to.v);
                    return;
                }
                // The slot, or the stack above it, held something other than the return address,
                // so this is a way out as well, possibly into a thread.
                if (!from_call && sp >= slot) {
                    leave(s, to);
                    return;
                }
                if (!to.known) return;
                s.pc = to.v;
                break;
            }
            // These end the path and record nothing, so the outcome rests on the other paths.
            case m68k_op::rte:
            case m68k_op::rtr:
            case m68k_op::trap:
            case m68k_op::trapv:
            case m68k_op::stop:
            case m68k_op::illegal:
            case m68k_op::invalid:
            case m68k_op::line_a:
            case m68k_op::line_f:
            case m68k_op::reset:
            case m68k_op::chk:
            case m68k_op::divu:
            case m68k_op::divs: return;
            default: unknown_effect(s, insn, size); break;
            }
        }
    }

    // An instruction not followed in detail: its operands' address
    // registers move, its destination and the flags become unknown.
    static void unknown_effect(path_state& s, const m68k_insn& insn, uint32_t size) {
        // Called only for its effect on the address register; the place is not needed.
        locate(s, insn.src, size);
        const place to = locate(s, insn.dst.mode != m68k_ea::none ? insn.dst : insn.src, size);
        // The whole register is forgotten, even after a byte or word operation.
        if (to.kind == place::reg) s.r[size_t(to.reg_index)] = {};
        if (to.kind == place::mem) put(s, to, size, {});
        s.flags_known = false;
    }

    void movem(path_state& s, const m68k_insn& insn, uint32_t size) {
        const bool to_memory = insn.dst.mode != m68k_ea::none;
        const m68k_operand& mem = to_memory ? insn.dst : insn.src;
        value& base = s.r[size_t(8 + mem.reg)];
        if (mem.mode == m68k_ea::predec) {
            // In predecrement form the mask is reversed, with bit 0 for A7, and registers are
            // stored from the highest down. Mask 0xC000 with longs stores D1 at base - 4, then D0
            // at base - 8.
            for (int r = 15; r >= 0; --r) {
                if (!(insn.reg_mask & (1u << (15 - r)))) continue;
                base.v -= size;
                if (base.known) write(s, base.v, size, s.r[size_t(r)]);
            }
            return;
        }
        place p = locate(s, mem, size);
        uint32_t address = p.address.v;
        for (int r = 0; r < 16; ++r) {
            if (!(insn.reg_mask & (1u << r))) continue;
            if (to_memory) {
                if (p.address.known) write(s, address, size, s.r[size_t(r)]);
            } else {
                value v = p.address.known ? read(s, address, size) : value{};
                // MOVEM.W sign-extends what it loads into the full register, data registers
                // included.
                v.v = sign_extend(v.v, size);
                s.r[size_t(r)] = v;
            }
            address += size;
        }
        // Replaces the single step that locate() added: after three longs the base stands 12 above
        // its start.
        if (mem.mode == m68k_ea::postinc) base.v = address;
    }

    // A conditional branch or DBcc; false when the path ends.
    bool branch(path_state& s, const m68k_insn& insn, std::vector<path_state>& paths,
                size_t& started) {
        const uint32_t next = s.pc;
        bool known = s.flags_known || insn.cond <= m68k::cond_f;  // T and F need no flags
        bool taken = known && m68k::condition_true(s.cc, insn.cond);
        // DBcc leaves its loop when the condition holds, so the counter is touched only when it
        // does not hold or cannot be told.
        if (insn.op == m68k_op::dbcc && !(known && taken)) {
            // Condition false (or unknown): the counter decides.
            value& counter = s.r[insn.src.reg];
            // The counter is 16 bits wide, so knowing its low word is enough to decide the loop.
            if (known) {
                taken = m68k::decrement_counter(counter.v);
                known = counter.known || counter.low_known;
            }
        } else if (insn.op == m68k_op::dbcc) {
            taken = false;  // condition true: falls through
        }
        if (known) {
            if (taken) s.pc = insn.target;
            return true;
        }
        // Unknown: split once per branch and path; after that, go on
        // towards higher addresses.
        const bool forward = insn.target > next;
        if (std::find(s.forked.begin(), s.forked.end(), insn.address) == s.forked.end() &&
            started < max_paths) {
            // Noted before the copy is made, so neither side splits at this branch again. A loop
            // with an unknown exit is therefore queued once and cannot multiply paths.
            s.forked.push_back(insn.address);
            path_state other = s;
            other.pc = forward ? next : insn.target;
            paths.push_back(std::move(other));
            ++started;
        }
        s.pc = forward ? insn.target : next;
        // Either the counter or the condition that governs its decrement is unknown here, so this
        // path goes on without a value for it.
        if (insn.op == m68k_op::dbcc) s.r[insn.src.reg] = {};
        return true;
    }
};

// Whether the callee reads the slot of its return address among its first
// instructions (following BRA and JMP, falling through conditional
// branches, and into the routines it calls at level 0), counting what it
// pushes and pops on the way; depth: bytes above the slot at entry.
bool reads_return_slot(const decoded_program& program, uint32_t callee, int32_t depth = 0,
                       int level = 0) {
    // Works on stack depth alone, without values. A hit only leads to a full run, which decides
    // for itself whether the address was read; a miss settles the callee without one.
    const code_image& image = program.image();
    uint32_t pc = callee;
    uint32_t size = 4;
    // An access of size bytes at (SP), (SP)+ or (d16,SP) that overlaps the slot.
    auto hits = [&](const m68k_operand& op) {
        if (op.reg != 7) return false;
        int32_t offset;
        if (op.mode == m68k_ea::ind || op.mode == m68k_ea::postinc) offset = 0;
        else if (op.mode == m68k_ea::disp) offset = op.disp;
        else return false;
        // The slot lies at offsets depth to depth + 3 from SP. After two longs are pushed depth is
        // 8, so 8(SP) hits and 12(SP) does not.
        return offset < depth + 4 && offset + int32_t(size) > depth;
    };
    for (int count = 0; count < prescan_length && image.space_of(pc) != code_space::none; ++count) {
        const m68k_insn insn = program.decode(pc);
        size = insn.size ? insn.size : 4;
        // Tested before this instruction's pushes and pops are counted. Operations that merely
        // form an address are passed over, since they read nothing from the slot.
        if (!m68k_row(insn.op).address_only && (hits(insn.src) || hits(insn.dst))) return true;
        const int32_t step = int32_t(m68k::address_step(insn.size, 7));  // through SP
        for (const m68k_operand* op : {&insn.src, &insn.dst}) {
            if (op->reg != 7) continue;
            if (op->mode == m68k_ea::predec) depth += step;
            if (op->mode == m68k_ea::postinc) depth -= step;
        }
        const bool to_sp = insn.dst.mode == m68k_ea::areg && insn.dst.reg == 7;
        switch (insn.op) {
        case m68k_op::movem: {
            // The loop above already counted one step, so only the rest is added: three longs make
            // 12 bytes, 4 counted there and 8 here.
            const int32_t bytes = int32_t(__builtin_popcount(insn.reg_mask)) * insn.size;
            const m68k_operand& mem = insn.dst.mode != m68k_ea::none ? insn.dst : insn.src;
            if (mem.reg == 7 && mem.mode == m68k_ea::predec) depth += bytes - step;
            if (mem.reg == 7 && mem.mode == m68k_ea::postinc) depth -= bytes - step;
            break;
        }
        case m68k_op::pea: depth += 4; break;
        case m68k_op::lea:
            // LEA -8(SP),SP lowers the stack and adds 8 to depth. After other ways of loading SP
            // the depth is no longer known, so the scan gives up.
            if (to_sp && insn.src.mode == m68k_ea::disp && insn.src.reg == 7)
                depth -= insn.src.disp;
            else if (to_sp) return false;
            break;
        case m68k_op::addq:
        case m68k_op::adda:
        case m68k_op::subq:
        case m68k_op::suba: {
            if (!to_sp) break;
            if (insn.src.mode != m68k_ea::imm) return false;
            const bool add = insn.op == m68k_op::addq || insn.op == m68k_op::adda;
            depth += add ? -int32_t(insn.src.value) : int32_t(insn.src.value);
            break;
        }
        // LINK pushes the old register and then adds its displacement, which is negative for a
        // frame: #-8 adds 12 to depth.
        case m68k_op::link: depth += 4 - int32_t(insn.src.value); break;
        case m68k_op::bra: pc = insn.target; continue;
        case m68k_op::jmp:
            if (insn.src.mode != m68k_ea::abs_l && insn.src.mode != m68k_ea::abs_w &&
                insn.src.mode != m68k_ea::pc_disp)
                return false;
            pc = insn.src.value;
            continue;
        case m68k_op::bsr:
        case m68k_op::jsr: {
            const bool constant = insn.op == m68k_op::bsr || insn.src.mode == m68k_ea::abs_l ||
                                  insn.src.mode == m68k_ea::abs_w ||
                                  insn.src.mode == m68k_ea::pc_disp;
            const uint32_t target = insn.op == m68k_op::bsr ? insn.target : insn.src.value;
            // The call pushes 4 more bytes, so a helper reading 4(SP) on entry hits the outer slot
            // while one reading (SP) sees its own return address. Level 1 goes no deeper, and the
            // scan then goes on past the call as if SP came back unchanged.
            if (level == 0 && constant && reads_return_slot(program, target, depth + 4, 1))
                return true;
            break;
        }
        case m68k_op::bcc:
        case m68k_op::dbcc: break;
        default:
            if (to_sp) return false;
            if (insn.op == m68k_op::rts || insn.op == m68k_op::jmp || insn.op == m68k_op::rte ||
                insn.op == m68k_op::invalid || insn.op == m68k_op::unlk)
                return false;
            break;
        }
        // SP has risen above the slot, so the return address was dropped without a read being
        // seen.
        if (depth < 0) return false;
        pc += insn.length;
    }
    return false;
}

}  // namespace

// The scan depends on the callee alone and is cached, the false being a placeholder until it has
// run. The full run depends on the data after the call too, so it is made for each return address.
call_return call_return_finder::after_call(uint32_t callee, uint32_t return_address) {
    auto [it, added] = reads_return_.emplace(callee, false);
    if (added) it->second = reads_return_slot(program_, callee);
    if (!it->second) return {};
    // A callee that used up its bound once is not run again.
    if (endless_.count(callee)) {
        call_return unknown;
        unknown.kind = call_return::unknown;
        return unknown;
    }
    evaluator run(program_, return_address);
    const call_return r = run.run(callee);
    // Only a run that was cut short and found nothing is remembered. One that reached its bound
    // but still found a way out keeps its result, and the callee is run again for the next call.
    if (r.kind == call_return::unknown && run.used_up()) endless_.insert(callee);
    return r;
}
