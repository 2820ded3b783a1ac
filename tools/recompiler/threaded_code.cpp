#include "tools/recompiler/threaded_code.h"

#include "lib/m68k_interp/m68k_decode.h"

namespace {

constexpr uint32_t max_gap = 16;      // bytes of literals or text between two code cells
constexpr uint32_t max_branch = 256;  // how far a branch inside a thread reaches

bool names_code_space(const code_image& image, uint32_t address) {
    return (address & 1) == 0 && (address >> 24) == 0 &&
           image.space_of(address) != code_space::none;
}

uint32_t cell_at(const code_image& image, uint32_t address, uint8_t cell) {
    return cell == 4 ? image.longword(address) : uint32_t(int32_t(int16_t(image.word(address))));
}

uint16_t fetch(void* context, uint32_t address) {
    return static_cast<const code_image*>(context)->word(address);
}

// Code that starts by loading the instruction pointer from a stack.
bool is_exit(const code_image& image, uint32_t code, uint8_t ip) {
    m68k_insn insn;
    m68k_decode(code, fetch, const_cast<code_image*>(&image), &insn);
    return (insn.op == m68k_op::movea || insn.op == m68k_op::move) && insn.size == 4 &&
           insn.src.mode == m68k_ea::postinc && insn.dst.mode == m68k_ea::areg &&
           8 + insn.dst.reg == ip && 8 + insn.src.reg != ip;
}

}  // namespace

thread_contents read_thread(const code_image& image, uint32_t start, const thread_walk& walk,
                            const std::function<bool(uint32_t)>& is_plausible,
                            const std::function<bool(uint32_t)>& is_known_code) {
    thread_contents out;
    if ((start & 1) || image.space_of(start) == code_space::none || is_known_code(start))
        return out;
    for (uint32_t position = start, end = start + 2; position < end; position += 2) {
        if (image.space_of(position + walk.cell - 2) == code_space::none ||
            (position > start && is_known_code(position)))
            break;
        const uint32_t value = cell_at(image, position, walk.cell);
        if (!names_code_space(image, value)) continue;
        uint32_t code = value;
        if (walk.kind == threading::indirect) {
            code = cell_at(image, value, walk.cell);
            if (!names_code_space(image, code)) continue;
        }
        // Words of a thread rarely name code ahead of it: a cell that names
        // a place a little further on is a branch inside the thread.
        if (value > position && value <= position + max_branch) {
            out.threads.push_back(value);
            end = position + walk.cell + max_gap;
            continue;
        }
        if (!is_plausible(code)) continue;
        out.code.push_back(code);
        if (walk.kind == threading::indirect && code != value + walk.cell)
            out.threads.push_back(value + walk.cell);
        if (is_exit(image, code, walk.ip)) break;
        end = position + walk.cell + max_gap;
    }
    return out;
}
