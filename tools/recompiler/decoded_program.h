// The program as every discovery pass sees it: the ROM image, decoding at
// any address, and the instructions followed so far, in address order.
#pragma once

#include <cstdint>
#include <functional>
#include <map>

#include "lib/m68k_interp/m68k_decode.h"
#include "tools/recompiler/code_image.h"

class decoded_program {
public:
    explicit decoded_program(const code_image& image) : image_(&image) {}

    const code_image& image() const { return *image_; }

    // The instruction at address, decoded from the image. Decoding is
    // cheap beside the passes that ask for it, so nothing is kept.
    m68k_insn decode(uint32_t address) const;

    // An even 24-bit address inside a code space.
    bool is_code_address(uint32_t address) const {
        return (address & 1) == 0 && (address >> 24) == 0 &&
               image_->space_of(address) != code_space::none;
    }

    // The instructions followed so far.
    const std::map<uint32_t, m68k_insn>& insns() const { return insns_; }
    bool has(uint32_t address) const { return insns_.count(address) != 0; }
    // The followed instruction at address, or null.
    const m68k_insn* at(uint32_t address) const;
    void add(const m68k_insn& insn) { insns_.emplace(insn.address, insn); }
    // Hands the followed instructions on, leaving none.
    std::map<uint32_t, m68k_insn> release() { return std::move(insns_); }

    // The followed instruction that ends where address starts, or null.
    const m68k_insn* previous(uint32_t address) const;
    // True when address lies inside a followed instruction, past its start.
    bool inside_instruction(uint32_t address) const;

private:
    const code_image* image_;
    std::map<uint32_t, m68k_insn> insns_;
};

// A walk over the even places from start at which cells of cell bytes (2
// or 4) may name code among literals and text: the first find must lie
// within lead bytes of start; it goes on while a find lies within max_gap
// bytes, and ends at the end of the code space and before code that
// is_known_code. A start that is odd, outside code space or known code
// gives no place.
class cell_scan {
public:
    static constexpr uint32_t max_gap = 16;

    cell_scan(const code_image& image, uint32_t start, uint32_t cell,
              std::function<bool(uint32_t)> is_known_code, uint32_t lead = 2);

    // Moves to the next place; false when the walk is over.
    bool next();
    uint32_t position() const { return position_; }
    // A find in the cell at the place: the walk goes on up to max_gap
    // bytes past the cell.
    void found() { end_ = position_ + cell_ + max_gap; }
    // Moves the place on by bytes (past a field that is no cell).
    void skip(uint32_t bytes) { position_ += bytes; }

private:
    const code_image& image_;
    uint32_t start_;
    uint32_t cell_;
    std::function<bool(uint32_t)> is_known_code_;
    uint32_t position_;
    uint32_t end_;
    bool started_ = false;
};
