// The entry table the build generated for the program's ROM set.
#include <gtest/gtest.h>

#include <map>

#include "recompiled/entry_table.h"

namespace {

// Checks that every row of the entry table holds an even address inside one of three code ranges
// and a non-null routine, with addresses strictly ascending, so a duplicate fails too. A second
// test walks the same rows and checks that rows sharing a routine lie in the same range.
bool in_code_space(uint32_t a) {
    return (a >= 0x80 && a < 0x100000) || (a >= 0x200000 && a < 0x300000) ||
           (a >= 0xC00000 && a < 0xC20000);
}

TEST(GeneratedEntryTable, rows_are_ascending_even_code_addresses) {
    for (uint64_t i = 0; i < entry_table_count; ++i) {
        const entry_table_row& row = entry_table[i];
        EXPECT_EQ(row.address & 1, 0u) << std::hex << row.address;
        EXPECT_TRUE(in_code_space(row.address)) << std::hex << row.address;
        EXPECT_NE(row.routine, nullptr) << std::hex << row.address;
        if (i > 0) {
            EXPECT_LT(entry_table[i - 1].address, row.address);
        }
    }
}

TEST(GeneratedEntryTable, no_routine_mixes_address_spaces) {
    auto space = [](uint32_t a) { return a < 0x100000 ? 0 : a < 0x300000 ? 1 : 2; };
    std::map<recompiled_routine*, int> space_of;
    for (uint64_t i = 0; i < entry_table_count; ++i) {
        const entry_table_row& row = entry_table[i];
        // emplace keeps an existing entry, so the first row naming a routine fixes its space and
        // later rows are compared with it.
        auto [it, added] = space_of.emplace(row.routine, space(row.address));
        if (!added) {
            EXPECT_EQ(it->second, space(row.address)) << std::hex << row.address;
        }
    }
}

}  // namespace
