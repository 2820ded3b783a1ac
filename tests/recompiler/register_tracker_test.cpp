// The register tracker's step over one instruction.
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "tools/recompiler/register_tracker.h"

namespace {

uint16_t fetch(const void* context, uint32_t address) {
    const auto& words = *static_cast<const std::vector<uint16_t>*>(context);
    const size_t i = (address - 0x1000) / 2;
    return i < words.size() ? words[i] : 0x4E71;
}

m68k_insn decode(std::vector<uint16_t> words) {
    m68k_insn in{};
    m68k_decode(0x1000, fetch, &words, &in);
    return in;
}

// D1 is D0 times four; an instruction that writes D0 in any way leaves D1
// with its stride but no index, one that only reads D0 keeps it.
TEST(RegisterTracker, IndexExpressionLosesItsIndexWhenTheIndexIsWritten) {
    reg_file before;
    before.fill(reg_value{reg_value::unknown});
    before[1] = {reg_value::indexed, 0, 0x100};
    before[1].stride = 4;
    const struct {
        std::vector<uint16_t> words;
        bool writes_d0;
    } cases[] = {
        {{0x7005}, true},          // MOVEQ #5,D0
        {{0x5280}, true},          // ADDQ.L #1,D0
        {{0x4840}, true},          // SWAP D0
        {{0xC142}, true},          // EXG D0,D2
        {{0x4CD9, 0x0001}, true},  // MOVEM.L (A1)+,D0
        {{0xB480}, false},         // CMP.L D0,D2
        {{0x4A80}, false},         // TST.L D0
        {{0x2400}, false},         // MOVE.L D0,D2
        {{0x0500}, false},         // BTST D2,D0
    };
    for (const auto& c : cases) {
        const m68k_insn insn = decode(c.words);
        const reg_value d1 = register_tracker::after(insn, before)[1];
        EXPECT_EQ(d1.kind, reg_value::indexed) << std::hex << c.words[0];
        EXPECT_EQ(d1.index, c.writes_d0 ? reg_value::lost_index : 0) << std::hex << c.words[0];
        EXPECT_EQ(d1.stride, 4u) << std::hex << c.words[0];
    }
}

}  // namespace
