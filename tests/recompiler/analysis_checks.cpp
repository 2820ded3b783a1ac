/*
 * Verifies the result of an analysis by inverting its routines into maps from code address to
 * routine number, one map for certain code and one for guessed. The first pass fills both maps and
 * checks each routine by itself; the second follows each instruction's flow through them, so it
 * can start only when they are complete. Failures are reported to the running gtest test.
 */
#include "tests/recompiler/analysis_checks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

bool contains(const std::vector<uint32_t>& v, uint32_t x) {
    return std::find(v.begin(), v.end(), x) != v.end();
}

void expect_plan_invariants(const program_analysis& analysis) {
    // The tier, 0 for certain and 1 for guessed, is also the index into routine_of.
    auto tier_of = [&](uint32_t entry) { return analysis.guessed.count(entry) ? 1 : 0; };
    std::map<uint32_t, size_t> routine_of[2];  // certain, guessed
    for (size_t r = 0; r < analysis.routines.size(); ++r) {
        const routine_plan& plan = analysis.routines[r];
        // Returns from the whole function on failure, which guards the front() calls here and in
        // the second pass.
        ASSERT_FALSE(plan.entries.empty());
        const int tier = tier_of(plan.entries.front());
        EXPECT_TRUE(std::is_sorted(plan.code.begin(), plan.code.end()));
        for (uint32_t address : plan.code)
            EXPECT_TRUE(routine_of[tier].emplace(address, r).second)
                << std::hex << address << " in two routines";
        for (uint32_t entry : plan.entries) {
            EXPECT_TRUE(contains(plan.code, entry)) << std::hex << entry;
            EXPECT_TRUE(analysis.entries.count(entry)) << std::hex << entry;
            EXPECT_EQ(tier_of(entry), tier) << std::hex << entry;
        }
    }
    for (uint32_t entry : analysis.entries)
        EXPECT_TRUE(routine_of[tier_of(entry)].count(entry)) << std::hex << entry;
    for (size_t r = 0; r < analysis.routines.size(); ++r) {
        const int tier = tier_of(analysis.routines[r].entries.front());
        const std::map<uint32_t, size_t>& mine = routine_of[tier];
        // Where a guessed routine holds a copy of certain code.
        auto copied = [&](uint32_t address) { return tier == 1 && routine_of[0].count(address); };
        for (uint32_t address : analysis.routines[r].code) {
            const m68k_insn& insn = analysis.insns.at(address);
            const insn_flow f = flow_of(insn);
            const uint32_t next = next_address(insn);
            auto found = mine.find(next);
            if (f.next_is_entry && found != mine.end()) {
                EXPECT_TRUE(analysis.entries.count(next)) << "return address " << std::hex << next;
            }
            // Running on within one routine needs no entry; crossing into another does.
            if (f.falls_through && found != mine.end() && found->second != r) {
                EXPECT_TRUE(analysis.entries.count(next))
                    << "runs on into another routine at " << std::hex << next;
            }
            if (!f.has_target) continue;
            auto target = mine.find(f.target);
            if (target == mine.end()) continue;
            // A branch that leaves the routine or closes a loop leaves
            // through an entry, in a copy of certain code too.
            const bool branch = f.target_is_branch && !f.target_is_call;
            // A branch needs an entry when it leaves the routine or does not go forward: from
            // 0x110 back to 0x100 it does, from 0x100 on to 0x110 it does not. Calls and other
            // jumps need one unless a guessed routine aims at copied certain code.
            if (branch ? target->second != r || f.target <= address : !copied(f.target)) {
                EXPECT_TRUE(analysis.entries.count(f.target))
                    << std::hex << "target " << f.target << " of " << address;
            }
        }
    }
}
