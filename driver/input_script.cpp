#include "driver/input_script.h"

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <algorithm>
#include <functional>
#include <queue>
#include <utility>
#include <vector>

#include "host/checked_file.h"

const button_row button_table[button_count] = {
    {"up", 1, 0x01},   {"down", 1, 0x02},   {"left", 1, 0x04},   {"right", 1, 0x08},
    {"a", 1, 0x10},    {"b", 1, 0x20},      {"c", 1, 0x40},      {"d", 1, 0x80},
    {"p2up", 2, 0x01}, {"p2down", 2, 0x02}, {"p2left", 2, 0x04}, {"p2right", 2, 0x08},
    {"p2a", 2, 0x10},  {"p2b", 2, 0x20},    {"p2c", 2, 0x40},    {"p2d", 2, 0x80},
    {"start", 3, 0},   {"start2", 4, 0},    {"select", 5, 0},    {"coin", 6, 0},
    {"coin2", 7, 0},   {"service", 8, 0},   {"test", 9, 0},
};

script_entry* input_script = nullptr;
int32_t input_script_count = 0;

namespace {

int32_t input_script_capacity = 0;

// The rows that cover a frame, kept up to date as the frames go up, so a
// frame costs only the rows that start or end at it. counts[b][k] is the
// number of covering rows whose button byte b has bit k set.
struct script_sweep {
    bool ready = false;
    int64_t frame = 0;              // the frame the counts are for
    std::vector<int32_t> by_first;  // rows that ever apply, by first frame
    size_t entered = 0;             // rows of by_first with first frame <= frame
    // Covering rows, the one that ends first on top.
    std::priority_queue<std::pair<int64_t, int32_t>, std::vector<std::pair<int64_t, int32_t>>,
                        std::greater<>>
        covering;
    int32_t counts[sizeof(input_state)][8] = {};
};
script_sweep sweep;

void count_row(int32_t row, int32_t step) {
    const auto* pressed = reinterpret_cast<const uint8_t*>(&input_script[row].buttons);
    for (size_t b = 0; b < sizeof(input_state); ++b)
        for (int k = 0; k < 8; ++k)
            if (pressed[b] >> k & 1) sweep.counts[b][k] += step;
}

// Starts the sweep before the first frame.
void sweep_restart() {
    sweep.by_first.clear();
    for (int32_t r = 0; r < input_script_count; ++r)
        if (input_script[r].first_frame <= input_script[r].last_frame) sweep.by_first.push_back(r);
    std::stable_sort(sweep.by_first.begin(), sweep.by_first.end(), [](int32_t a, int32_t b) {
        return input_script[a].first_frame < input_script[b].first_frame;
    });
    sweep.entered = 0;
    sweep.covering = {};
    memset(sweep.counts, 0, sizeof sweep.counts);
    sweep.frame = INT64_MIN;
    sweep.ready = true;
}

// Moves the sweep to frame, which is not below the sweep's frame.
void sweep_to(int64_t frame) {
    while (sweep.entered < sweep.by_first.size() &&
           input_script[sweep.by_first[sweep.entered]].first_frame <= frame) {
        const int32_t row = sweep.by_first[sweep.entered++];
        sweep.covering.push({input_script[row].last_frame, row});
        count_row(row, 1);
    }
    while (!sweep.covering.empty() && sweep.covering.top().first < frame) {
        count_row(sweep.covering.top().second, -1);
        sweep.covering.pop();
    }
    sweep.frame = frame;
}

// Room for one more row; the array doubles, so a long script is read in
// linear time. False when it cannot grow.
bool room_for_a_row() {
    if (input_script_count < input_script_capacity) return true;
    if (input_script_capacity > INT32_MAX / 2) return false;
    int32_t capacity = input_script_capacity ? 2 * input_script_capacity : 64;
    void* grown = realloc(input_script, size_t(capacity) * sizeof(script_entry));
    if (!grown) return false;
    input_script = static_cast<script_entry*>(grown);
    input_script_capacity = capacity;
    return true;
}

const button_row* find_button(const char* name) {
    for (const button_row& row : button_table)
        if (strcmp(name, row.name) == 0) return &row;
    return nullptr;
}

void press(input_state* buttons, const button_row* row) {
    switch (row->kind) {
    case 1: buttons->p1 |= row->bit; break;
    case 2: buttons->p2 |= row->bit; break;
    case 3: buttons->start1 = 1; break;
    case 4: buttons->start2 = 1; break;
    case 5: buttons->select1 = 1; break;
    case 6: buttons->coin1 = 1; break;
    case 7: buttons->coin2 = 1; break;
    case 8: buttons->service = 1; break;
    case 9: buttons->test = 1; break;
    }
}

// Frame count arithmetic that saturates instead of overflowing.
int64_t frame_plus_five(int64_t frame) { return frame > INT64_MAX - 5 ? INT64_MAX : frame + 5; }

constexpr size_t max_word = 199;

// A number as "%ld" reads it: blanks, an optional sign, decimal digits. A
// value beyond the range saturates, as with strtol.
bool scan_number(const char** text, long* value) {
    char* end;
    long number = strtol(*text, &end, 10);
    if (end == *text) return false;
    *value = number;
    *text = end;
    return true;
}

// A word as " %199s" reads it: blanks skipped, then the run of non-blank
// characters, cut at 199.
bool scan_word(const char* text, char* word) {
    while (isspace(static_cast<unsigned char>(*text))) ++text;
    size_t n = 0;
    while (n < max_word && text[n] && !isspace(static_cast<unsigned char>(text[n]))) {
        word[n] = text[n];
        ++n;
    }
    word[n] = '\0';
    return n > 0;
}

// The range form "%ld-%ld %199s", else the single form "%ld %199s" (the frame
// and the five after it). False for a line of neither form.
bool scan_line(const char* line, int64_t* first, int64_t* last, char* word) {
    long from, to;
    if (!scan_number(&line, &from)) return false;
    if (*line == '-') {
        const char* rest = line + 1;
        if (scan_number(&rest, &to) && scan_word(rest, word)) {
            *first = from;
            *last = to;
            return true;
        }
    }
    if (!scan_word(line, word)) return false;
    *first = from;
    *last = frame_plus_five(from);
    return true;
}

}  // namespace

void input_script_clear() {
    sweep = script_sweep{};
    free(input_script);
    input_script = nullptr;
    input_script_count = 0;
    input_script_capacity = 0;
}

int input_script_read(const char* path) {
    input_script_clear();
    bool refused = false;
    FILE* file = open_regular(path, &refused);
    if (!file) {
        if (!refused) fprintf(stderr, "error: cannot open %s\n", path);
        return 1;
    }
    char line[256];
    int64_t line_number = 0;  // a script may hold more lines than an int counts
    while (fgets(line, sizeof line, file)) {
        ++line_number;
        if (char* comment = strchr(line, '#')) *comment = '\0';

        int64_t first, last;
        char word[max_word + 1];
        if (!scan_line(line, &first, &last, word)) continue;

        script_entry entry{first, last, {}};
        char* saved = nullptr;
        for (char* name = strtok_r(word, "+", &saved); name;
             name = strtok_r(nullptr, "+", &saved)) {
            const button_row* row = find_button(name);
            if (!row) {
                fprintf(stderr, "%s:%" PRId64 ": unknown button '%s'\n", path, line_number, name);
                fclose(file);
                return 1;
            }
            press(&entry.buttons, row);
        }

        if (!room_for_a_row()) {
            fprintf(stderr, "error: out of memory\n");
            fclose(file);
            return 1;
        }
        input_script[input_script_count++] = entry;
    }
    // A read error is not the end of the script.
    const bool failed = ferror(file) != 0;
    fclose(file);
    if (failed) {
        fprintf(stderr, "error: cannot read %s\n", path);
        input_script_clear();
        return 1;
    }
    return 0;
}

void input_script_apply(int64_t frame, input_state* inputs) {
    if (!sweep.ready || frame < sweep.frame) sweep_restart();
    sweep_to(frame);
    auto* bytes = reinterpret_cast<uint8_t*>(inputs);
    for (size_t b = 0; b < sizeof(input_state); ++b)
        for (int k = 0; k < 8; ++k)
            if (sweep.counts[b][k] != 0) bytes[b] |= uint8_t(1u << k);
}
