/*
 * Decodes from the ROM image, and looks up followed instructions by start or by the bytes they
 * cover. The map's address order makes the neighbour below an address one step back from
 * lower_bound. cell_scan is a separate walk that the caller drives with next, found and skip.
 */
#include "tools/recompiler/decoded_program.h"

#include <utility>

namespace {

uint16_t fetch(const void* context, uint32_t address) {
    return static_cast<const code_image*>(context)->word(address);
}

}  // namespace

m68k_insn decoded_program::decode(uint32_t address) const {
    m68k_insn insn;
    m68k_decode(address, fetch, image_, &insn);
    return insn;
}

const m68k_insn* decoded_program::at(uint32_t address) const {
    auto it = insns_.find(address);
    return it != insns_.end() ? &it->second : nullptr;
}

const m68k_insn* decoded_program::previous(uint32_t address) const {
    auto it = insns_.lower_bound(address);
    if (it == insns_.begin()) return nullptr;
    --it;
    // Only an exact fit counts: four bytes at 0x100 precede 0x104, not 0x102.
    return it->first + it->second.length == address ? &it->second : nullptr;
}

bool decoded_program::inside_instruction(uint32_t address) const {
    auto it = insns_.lower_bound(address);
    if (it != insns_.end() && it->first == address) return false;
    if (it == insns_.begin()) return false;
    --it;
    return address < it->first + it->second.length;
}

cell_scan::cell_scan(const code_image& image, uint32_t start, uint32_t cell,
                     std::function<bool(uint32_t)> is_known_code, uint32_t lead)
    : image_(image),
      start_(start),
      cell_(cell),
      is_known_code_(std::move(is_known_code)),
      position_(start),
      end_(start + lead) {
    // An end equal to the start makes the first next return false.
    if ((start & 1) || image.space_of(start) == code_space::none || is_known_code_(start))
        end_ = start;
}

bool cell_scan::next() {
    // The first call tests the start itself.
    if (started_) position_ += 2;
    started_ = true;
    if (position_ >= end_) return false;
    // The cell's last word must also be code space.
    return image_.space_of(position_ + cell_ - 2) != code_space::none &&
           !(position_ > start_ && is_known_code_(position_));
}
