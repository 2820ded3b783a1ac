// Threaded code: lists of code addresses that an interpreter walks with an
// address register, as in `movea.l (a5)+,a0; jmp (a0)` (direct threading)
// or `movea.l (a5)+,a1; movea.l (a1)+,a0; jmp (a0)` (indirect threading,
// through code fields).
#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <vector>

#include "tools/recompiler/decoded_program.h"

// How many loads lead from the walker's instruction pointer to the code it
// jumps to: 1 for direct threading, 2 for indirect threading.
enum class threading : uint8_t { direct = 1, indirect = 2 };

struct thread_walk {
    threading kind = threading::direct;
    uint8_t cell = 4;   // bytes per cell: 4, or 2 for words that extend to addresses
    uint8_t ip = 0xFF;  // the instruction pointer register, 8-15 A0-A7; 0xFF not known
    auto operator<=>(const thread_walk&) const = default;
};

struct thread_contents {
    std::vector<uint32_t> code;     // code the thread names
    std::vector<uint32_t> threads;  // threads it leads to
};

// The cells of the thread at start, read at every even place (literals
// and text may sit between them) while one that names code space follows
// within a few words of the last, up to code that is_known_code, and to
// the end of the thread: a cell that names code which loads the
// instruction pointer from a stack (EXIT). Direct: each cell that
// is_plausible code is code. Indirect: each cell that names a code field,
// a cell that is_plausible code; when the code field names code elsewhere
// than just after it (the entry of colon words), the cells after the field
// are a thread. The cell after one that names code reading through the
// instruction pointer (other than to walk on) is its operand: a literal,
// or, when it names a place a little further on, a branch inside the
// thread, whose place is a thread too.
thread_contents read_thread(const decoded_program& program, uint32_t start, const thread_walk& walk,
                            const std::function<bool(uint32_t)>& is_plausible,
                            const std::function<bool(uint32_t)>& is_known_code);
