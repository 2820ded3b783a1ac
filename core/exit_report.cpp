// The statistics printed at exit and the miss file.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "core/bus.h"
#include "core/executor.h"
#include "host/checked_file.h"
#include "lib/m68k_interp/m68k_interp.h"

namespace {

constexpr int profile_lines = 20;

void print_profile() {
    for (int pass = 0; pass < profile_lines; ++pass) {
        profile_slot* best = nullptr;
        for (profile_slot& slot : miss_profile)
            if (slot.instructions != 0 && (!best || slot.instructions > best->instructions))
                best = &slot;
        if (!best) return;
        char text[interp_disasm_size];
        interp_disassemble(text, best->address, interp_cpu_68000);
        fprintf(stderr, "[profile] %10llu interpreted from $%06X  %s\n",
                static_cast<unsigned long long>(best->instructions), best->address, text);
        best->instructions = 0;
    }
}

// A growable list of addresses; a failed allocation ends the run.
struct address_list {
    uint32_t* items;
    size_t count;
    size_t capacity;
};

void list_append(address_list& list, uint32_t value) {
    if (list.count == list.capacity) {
        if (list.capacity > SIZE_MAX / (2 * sizeof(uint32_t))) fatal_out_of_memory();
        size_t capacity = list.capacity * 2;
        void* grown = realloc(list.items, capacity * sizeof(uint32_t));
        if (!grown) fatal_out_of_memory();
        list.items = static_cast<uint32_t*>(grown);
        list.capacity = capacity;
    }
    list.items[list.count++] = value;
}

// Distinct values of a sorted list.
size_t distinct_count(const address_list& list) {
    size_t count = 0;
    for (size_t i = 0; i < list.count; ++i) count += i == 0 || list.items[i] != list.items[i - 1];
    return count;
}

int merge_misses(const char* path);

void read_miss_file(FILE* file, address_list& list) {
    char line[64];
    while (fgets(line, sizeof line, file)) {
        char* end;
        unsigned long value = strtoul(line, &end, 16);
        if (end == line) continue;
        list_append(list, static_cast<uint32_t>(value));
    }
}

}  // namespace

int compare_address(const void* a, const void* b) {
    uint32_t x = *static_cast<const uint32_t*>(a);
    uint32_t y = *static_cast<const uint32_t*>(b);
    return x < y ? -1 : (x > y ? 1 : 0);
}

void print_stats() {
    if (verify_enabled)
        fprintf(stderr, "[verify] %llu blocks checked, %llu mismatches\n",
                static_cast<unsigned long long>(stat_verify_blocks),
                static_cast<unsigned long long>(stat_verify_mismatches));
    if (getenv("NG_PROFILE")) print_profile();
    double native = static_cast<double>(stat_native_instructions);
    double interpreted = static_cast<double>(stat_interpreted_instructions);
    double share = (stat_native_instructions == 0 && stat_interpreted_instructions == 0)
                       ? 0.0
                       : 100.0 * native / (native + interpreted);
    // Without routines a share of native code would mislead.
    char share_text[32];
    if (dispatch_interp_only()) snprintf(share_text, sizeof share_text, "interpreter only");
    else snprintf(share_text, sizeof share_text, "%.2f%% native", share);
    fprintf(stderr,
            "[exec] native blocks %llu, native instructions %llu, interpreted instructions %llu "
            "(%s), %zu uncovered entry points\n",
            static_cast<unsigned long long>(stat_native_blocks),
            static_cast<unsigned long long>(stat_native_instructions),
            static_cast<unsigned long long>(stat_interpreted_instructions), share_text,
            static_cast<size_t>(uncovered_count));
}

int dump_misses(const char* path) {
    // Runs that end together merge into the file in turn, so that none
    // replaces it with a list that lacks the other's entries.
    const int lock = lock_directory_of(path);
    const int result = merge_misses(path);
    if (lock >= 0) close(lock);
    return result;
}

namespace {

int merge_misses(const char* path) {
    address_list list;
    if (uncovered_count > SIZE_MAX / sizeof(uint32_t) - 4096) fatal_out_of_memory();
    list.capacity = uncovered_count + 4096;
    list.count = 0;
    list.items = static_cast<uint32_t*>(malloc(list.capacity * sizeof(uint32_t)));
    if (!list.items) fatal_out_of_memory();

    // A missing file counts as empty. One that is not a regular file, or
    // that exists but cannot be read whole, is left as it is: replacing it
    // would lose its list.
    bool refused = false;
    bool unread = false;
    if (FILE* old = open_regular(path, &refused)) {
        read_miss_file(old, list);
        unread = ferror(old) != 0;
        fclose(old);
    } else {
        unread = !refused && errno != ENOENT;
    }
    if (unread) fprintf(stderr, "error: cannot read %s\n", path);
    if (refused || unread) {
        free(list.items);
        return -1;
    }
    // New entry points are the ones the list gains: its distinct addresses
    // after the merge less those it held before.
    qsort(list.items, list.count, sizeof(uint32_t), compare_address);
    const size_t listed_before = distinct_count(list);
    for (uint64_t i = 0; i < uncovered_count; ++i) list_append(list, uncovered_entries[i]);
    qsort(list.items, list.count, sizeof(uint32_t), compare_address);

    std::string text;
    size_t written = 0;
    for (size_t i = 0; i < list.count; ++i) {
        if (i > 0 && list.items[i] == list.items[i - 1]) continue;
        char line[16];
        text.append(line, size_t(snprintf(line, sizeof line, "%06X\n", list.items[i])));
        ++written;
    }
    free(list.items);
    // The new list replaces the old one whole, or not at all.
    if (!replace_file(path, text.data(), text.size())) {
        fprintf(stderr, "error: cannot write %s\n", path);
        return -1;
    }
    fprintf(stderr, "[exec] %zu new entry points; %s now lists %zu\n", written - listed_before,
            path, written);
    return 0;
}

}  // namespace
