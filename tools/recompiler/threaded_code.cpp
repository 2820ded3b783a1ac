#include "tools/recompiler/threaded_code.h"

namespace {

constexpr uint32_t max_gap = 16;  // bytes of literals or text between two code longs

bool names_code_space(const code_image& image, uint32_t address) {
    return (address & 1) == 0 && (address >> 24) == 0 &&
           image.space_of(address) != code_space::none;
}

}  // namespace

thread_contents read_thread(const code_image& image, uint32_t start, threading kind,
                            const std::function<bool(uint32_t)>& is_plausible,
                            const std::function<bool(uint32_t)>& is_known_code) {
    thread_contents out;
    if ((start & 1) || image.space_of(start) == code_space::none || is_known_code(start))
        return out;
    for (uint32_t position = start, end = start + 2; position < end; position += 2) {
        if (image.space_of(position + 2) == code_space::none ||
            (position > start && is_known_code(position)))
            break;
        const uint32_t cell = image.longword(position);
        if (!names_code_space(image, cell)) continue;
        if (kind == threading::direct) {
            if (!is_plausible(cell)) continue;
            out.code.push_back(cell);
        } else {
            const uint32_t code = image.longword(cell);
            if (!names_code_space(image, code) || !is_plausible(code)) continue;
            out.code.push_back(code);
            if (code != cell + 4) out.threads.push_back(cell + 4);
        }
        end = position + 4 + max_gap;
    }
    return out;
}
