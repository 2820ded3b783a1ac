// Scripted input: rows of frame ranges and the buttons held during them.
#pragma once

#include <cstdint>

#include "core/machine.h"

struct script_entry {
    int64_t first_frame;  // both frames included
    int64_t last_frame;
    input_state buttons;  // ORed into the frame's record
};

struct button_row {
    const char* name;
    uint32_t
        kind;     // 1 p1, 2 p2, 3 start1, 4 start2, 5 select1, 6 coin1, 7 coin2, 8 service, 9 test
    uint8_t bit;  // kinds 1 and 2: the bit ORed into the player byte
};

constexpr int button_count = 23;
extern const button_row button_table[button_count];

// The rows in file order; empty without a script.
extern script_entry* input_script;
extern int32_t input_script_count;

// Reads the script at path into input_script (replacing any earlier rows).
// Returns 0, or 1 after printing its error line.
int input_script_read(const char* path);

// ORs the buttons of every row that covers frame into inputs. Called with
// rising frames, as the frame loop does, a call costs only the rows that
// begin or end since the last one; a lower frame starts over.
void input_script_apply(int64_t frame, input_state* inputs);

// Releases the rows; input_script becomes empty.
void input_script_clear();
