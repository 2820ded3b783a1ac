// Where a call goes on when its callee reads its own return address: past
// text or operand words that follow the call, or nowhere, when the return
// address becomes the instruction pointer of a threaded interpreter.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "tools/recompiler/decoded_program.h"

struct call_return {
    enum kind_t : uint8_t {
        plain,      // returns to the return address
        past_data,  // returns to the addresses in resumes
        thread,     // keeps the return address as a pointer and leaves through a computed jump
        unknown,    // reads its return address; where it returns is not known
    };
    kind_t kind = plain;
    std::vector<uint32_t> resumes;  // past_data: ascending
    uint8_t thread_register = 0;    // thread: the pointer's register, 0-7 D0-D7, 8-15 A0-A7
    uint8_t thread_cell = 4;        // thread: bytes per cell, 2 or 4
};

// Runs the callee on the ROM from a call, with the registers unknown and
// the return address on a stack of its own, through every path that its
// known values allow, up to a bounded number of instructions. Callees that
// do not read their return address near their start are plain without
// being run.
class call_return_finder {
public:
    explicit call_return_finder(const code_image& image) : program_(image) {}

    call_return after_call(uint32_t callee, uint32_t return_address);

private:
    decoded_program program_;                // for decoding only
    std::map<uint32_t, bool> reads_return_;  // by callee
    std::set<uint32_t> endless_;             // callees whose run found nothing in its bound
};
