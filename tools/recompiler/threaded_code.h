// Threaded code: lists of code addresses that an interpreter walks with an
// address register, as in `movea.l (a5)+,a0; jmp (a0)` (direct threading)
// or `movea.l (a5)+,a1; movea.l (a1)+,a0; jmp (a0)` (indirect threading,
// through code fields).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "tools/recompiler/code_image.h"

// How many loads lead from the walker's instruction pointer to the code it
// jumps to: 1 for direct threading, 2 for indirect threading.
enum class threading : uint8_t { direct = 1, indirect = 2 };

struct thread_contents {
    std::vector<uint32_t> code;     // code the thread names
    std::vector<uint32_t> threads;  // indirect: bodies of the words it names
};

// The longs of the thread at start, read at every even place (literals and
// text may sit between them) while one that names code space follows
// within a few words of the last, up to code that is_known_code. Direct:
// each long that is_plausible code is code. Indirect: each long that names
// a code field, a long that is_plausible code; when the code field names
// code elsewhere than just after it (the entry of colon words), the longs
// after the field are a thread too.
thread_contents read_thread(const code_image& image, uint32_t start, threading kind,
                            const std::function<bool(uint32_t)>& is_plausible,
                            const std::function<bool(uint32_t)>& is_known_code);
