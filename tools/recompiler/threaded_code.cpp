#include "tools/recompiler/threaded_code.h"

namespace {

constexpr uint32_t max_branch = 256;  // how far a branch inside a thread reaches

uint32_t cell_at(const code_image& image, uint32_t address, uint8_t cell) {
    return cell == 4 ? image.longword(address) : uint32_t(int32_t(int16_t(image.word(address))));
}

// Code that starts by loading the instruction pointer from a stack.
bool is_exit(const decoded_program& program, uint32_t code, uint8_t ip) {
    const m68k_insn insn = program.decode(code);
    return (insn.op == m68k_op::movea || insn.op == m68k_op::move) && insn.size == 4 &&
           insn.src.mode == m68k_ea::postinc && insn.dst.mode == m68k_ea::areg &&
           8 + insn.dst.reg == ip && 8 + insn.src.reg != ip;
}

// Whether the code at address, on its paths up to its walk on or a few
// instructions, reads through the instruction pointer other than to walk
// on (a load into a register that a jump soon goes through): its cell is
// followed by an operand, a literal or a branch's target.
bool takes_operand(const decoded_program& program, uint32_t address, uint8_t ip, int budget = 12) {
    while (budget-- > 0 && program.image().space_of(address) != code_space::none) {
        const m68k_insn insn = program.decode(address);
        const m68k_ea mode = insn.src.mode;
        if ((mode == m68k_ea::ind || mode == m68k_ea::postinc || mode == m68k_ea::disp) &&
            8 + insn.src.reg == ip) {
            if (mode != m68k_ea::postinc ||
                (insn.dst.mode != m68k_ea::dreg && insn.dst.mode != m68k_ea::areg))
                return true;
            uint32_t after = address + insn.length;
            for (int i = 0; i < 3; ++i) {
                const m68k_insn next = program.decode(after);
                if (next.op == m68k_op::jmp) return false;
                after += next.length;
            }
            return true;
        }
        switch (insn.op) {
        case m68k_op::bra: address = insn.target; continue;
        case m68k_op::bcc:
            if (takes_operand(program, insn.target, ip, budget)) return true;
            break;
        case m68k_op::jmp:
        case m68k_op::rts:
        case m68k_op::rte:
        case m68k_op::invalid: return false;
        default: break;
        }
        address += insn.length;
    }
    return false;
}

}  // namespace

thread_contents read_thread(const decoded_program& program, uint32_t start, const thread_walk& walk,
                            const std::function<bool(uint32_t)>& is_plausible,
                            const std::function<bool(uint32_t)>& is_known_code) {
    const code_image& image = program.image();
    thread_contents out;
    uint32_t operand = 0;  // where the operand of the last code read sits
    cell_scan scan(image, start, walk.cell, is_known_code);
    while (scan.next()) {
        const uint32_t position = scan.position();
        const uint32_t value = cell_at(image, position, walk.cell);
        if (position == operand) {
            // A literal, or the target of a branch a little further on.
            if (value > position && value <= position + max_branch && !(value & 1)) {
                out.threads.push_back(value);
                scan.found();
            }
            scan.skip(walk.cell - 2u);
            continue;
        }
        if (!program.is_code_address(value)) continue;
        uint32_t code = value;
        if (walk.kind == threading::indirect) {
            code = cell_at(image, value, walk.cell);
            if (!program.is_code_address(code)) continue;
        }
        if (!is_plausible(code)) continue;
        out.code.push_back(code);
        if (walk.kind == threading::indirect && code != value + walk.cell)
            out.threads.push_back(value + walk.cell);
        if (is_exit(program, code, walk.ip)) break;
        if (takes_operand(program, code, walk.ip)) operand = position + walk.cell;
        scan.found();
    }
    return out;
}
