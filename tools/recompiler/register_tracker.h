// What the registers hold where each instruction starts, as far as the code
// itself says: forward data flow over the decoded instructions, through
// branches, fall-throughs and calls.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "lib/m68k_interp/m68k_decode.h"
#include "tools/recompiler/code_image.h"

struct reg_value {
    enum kind_t : uint8_t {
        unset,  // no path reaches this point yet
        unknown,
        constant,    // value
        long_at,     // the longword read from address value
        long_table,  // a longword read from the table at value, at some index
        word_table,  // a word read from the table at value, at some index
        byte_table,  // a byte read from the table at value into a cleared register
        indexed,     // value + the index register's value times stride
        walking,     // an address that started at value and moved on through (An)+
        loaded_via,  // a cell (long or word) loaded through register through, or
                     // what such a cell names: a threaded walk
    };
    // index when the index register has been written since: the stride is
    // known, the index no longer.
    static constexpr uint8_t lost_index = 0xFF;
    kind_t kind = unset;
    uint8_t index = 0;  // tables, indexed: the index register, 0-7 D0-D7, 8-15 A0-A7
    // The constant part: a constant itself, the address read (long_at), the
    // table's address (tables), what the index times stride is added to
    // (indexed), where the walk started (walking).
    uint32_t value = 0;
    bool across_call = false;  // kept over a call on the word of the callee
    bool extended = false;     // word_table: the whole register is the word, extended
    uint32_t base = 0;         // tables: what their entries are added to
    uint32_t stride = 0;       // tables, indexed: bytes per step of the index; 0 unknown
    uint8_t through = 0;       // loaded_via: the address register the walk reads
    uint8_t depth = 0;         // loaded_via: 1 a cell read through it, 2 what such a cell names
    bool word_cells = false;   // loaded_via: the cells are words
    bool operator==(const reg_value&) const = default;
};

using reg_file = std::array<reg_value, 16>;  // D0-D7, A0-A7

class register_tracker {
public:
    // Entries that are not the return point of a call or the target of a
    // jump in jumps (jump site, target: bounded tables) start with
    // nothing known; those targets start with what the jump leaves. Longs
    // read from the program or system ROM are constants. A call keeps D2-D7 and A2-A6, which
    // compiled callees preserve, and marks them as kept across a call; it
    // returns to the next instruction and to the places that returns
    // gives it (call site, place: past data after the call).
    register_tracker(const code_image& image, const std::map<uint32_t, m68k_insn>& insns,
                     const std::set<uint32_t>& entries,
                     const std::set<std::pair<uint32_t, uint32_t>>& jumps = {},
                     const std::set<std::pair<uint32_t, uint32_t>>& returns = {});

    // The registers where the instruction at address starts.
    const reg_file& before(uint32_t address) const;

    // The registers after insn, given those before it.
    static reg_file after(const m68k_insn& insn, const reg_file& before);

    // The value a MOVE or MOVEA of size 4 (or into a register) moves.
    static reg_value moved(const m68k_insn& move, const reg_file& before);

    // The constant address of a control operand (An), (d16,An), (xxx).W/L
    // or (d16,PC), given the registers; false when unknown.
    static bool address_of(const m68k_operand& op, const reg_file& regs, uint32_t& address);

private:
    std::vector<uint32_t> order_;  // instruction addresses, ascending
    std::vector<reg_file> states_;
};
