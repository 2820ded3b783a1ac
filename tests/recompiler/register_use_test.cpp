// Register use from decoded instructions, and the loads and stores of the
// emitted routine that follow from it.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "tools/recompiler/emit_routine.h"
#include "tools/recompiler/register_use.h"

namespace {

// Decodes short instruction sequences placed at 0x1000 and checks which registers each one reads
// and writes, comparing the sets as text. The second test feeds a three-instruction routine
// through the emitter and searches the generated source for the register loads at its start and
// the stores after its exit label.
std::vector<uint16_t> words_of(std::initializer_list<uint16_t> words) { return words; }

// The decoder's read callback, with the word vector as its context. Address 0x1002 gives index 1;
// past the end it returns 0x4E71, a NOP. An address below 0x1000 wraps to a huge unsigned index
// and gets the NOP as well.
uint16_t fetch(const void* context, uint32_t address) {
    const auto& words = *static_cast<const std::vector<uint16_t>*>(context);
    const size_t i = (address - 0x1000) / 2;
    return i < words.size() ? words[i] : 0x4E71;
}

m68k_insn decode(const std::vector<uint16_t>& words) {
    m68k_insn in{};
    m68k_decode(0x1000, fetch, &words, &in);
    return in;
}

// "D1 A7" for a register set.
std::string names(uint16_t set) {
    std::string out;
    // Bits 0 to 7 are D0 to D7 and bits 8 to 15 are A0 to A7, so 0x8002 gives "D1 A7". Expected
    // strings must list registers in this order, whatever order the instruction names them in.
    for (int r = 0; r < 16; ++r) {
        if (!(set & (1u << r))) continue;
        if (!out.empty()) out.push_back(' ');
        out.push_back(r < 8 ? 'D' : 'A');
        out.push_back(char('0' + (r & 7)));
    }
    return out;
}

TEST(RegisterUse, OperandsAddressesListsAndTheStack) {
    // A byte or word write to a data register leaves its other bits standing, so the destination
    // counts as read too: CLR.B D7 reads D7, CLR.L D7 does not. Postincrement and predecrement
    // make the address register both read and written, and the USP moves are expected to count as
    // A7.
    const struct {
        const char* what;
        std::vector<uint16_t> words;
        const char* reads;
        const char* writes;
    } cases[] = {
        {"MOVE.L D1,D2", words_of({0x2401}), "D1", "D2"},
        {"MOVE.W D1,D2 keeps D2's upper word", words_of({0x3401}), "D1 D2", "D2"},
        {"MOVE.L (A0)+,-(A1)", words_of({0x2318}), "A0 A1", "A0 A1"},
        {"MOVE.B 4(A2,D3.W),D4", words_of({0x1832, 0x3004}), "D3 D4 A2", "D4"},
        {"ADDQ.W #1,A3", words_of({0x524B}), "A3", "A3"},
        {"CMP.L D0,D1", words_of({0xB280}), "D0 D1", ""},
        {"BTST D1,D2", words_of({0x0302}), "D1 D2", ""},
        {"BSET #3,(A1)+", words_of({0x08D9, 0x0003}), "A1", "A1"},
        {"LSL.W D0,D1", words_of({0xE169}), "D0 D1", "D1"},
        {"CLR.L D7", words_of({0x4287}), "", "D7"},
        {"CLR.B D7", words_of({0x4207}), "D7", "D7"},
        {"TST.W (A5)", words_of({0x4A55}), "A5", ""},
        {"SWAP D3", words_of({0x4843}), "D3", "D3"},
        {"EXG D1,A2", words_of({0xC38A}), "D1 A2", "D1 A2"},
        {"LEA 2(PC,D6.L),A4", words_of({0x49FB, 0x6802}), "D6", "A4"},
        {"MOVEM.L D0-D1/A6,-(A7)", words_of({0x48E7, 0xC002}), "D0 D1 A6 A7", "A7"},
        {"MOVEM.W (A0)+,D2/A1", words_of({0x4C98, 0x0204}), "A0", "D2 A0 A1"},
        {"MOVE A1,USP", words_of({0x4E61}), "A1", "A7"},
        {"MOVE USP,A2", words_of({0x4E6A}), "A7", "A2"},
        {"DBF D5", words_of({0x51CD, 0xFFFE}), "D5", "D5"},
        {"JSR (A0)", words_of({0x4E90}), "A0 A7", "A7"},
        {"RTS", words_of({0x4E75}), "A7", "A7"},
        {"LINK A6,#-8", words_of({0x4E56, 0xFFF8}), "A6 A7", "A6 A7"},
        {"UNLK A6", words_of({0x4E5E}), "A6 A7", "A6 A7"},
        {"MOVEP.W 2(A3),D0", words_of({0x010B, 0x0002}), "D0 A3", "D0"},
        {"DIVU (A0),D1", words_of({0x82D0}), "D1 A0", "D1"},
    };
    for (const auto& c : cases) {
        const register_use use = register_use_of(decode(c.words));
        EXPECT_EQ(names(use.reads), c.reads) << c.what;
        EXPECT_EQ(names(use.writes), c.writes) << c.what;
    }
}

// The routine's stores hold the registers written anywhere in it,
// however the write is spelled (DBcc's counter goes through a helper that
// takes the register by reference), and no register that is only read.
TEST(RegisterUse, RoutineLoadsWhatItUsesAndStoresWhatItWrites) {
    const std::vector<uint16_t> words = {
        0x3430, 0x1000,  // MOVE.W 0(A0,D1.W),D2
        0x51CD, 0xFFFE,  // DBF D5,*
        0x4E75,          // RTS
    };
    program_analysis analysis;
    routine_plan plan{{0x1000}, {}};
    // The end, 0x100A, is 0x1000 plus five words of two bytes. Stepping by the decoded length puts
    // only instruction starts in the plan: 0x1000, 0x1004 and 0x1008.
    for (uint32_t address = 0x1000; address < 0x100A;) {
        m68k_insn in{};
        m68k_decode(address, fetch, &words, &in);
        analysis.insns[address] = in;
        plan.code.push_back(address);
        address += in.length;
    }
    code_writer out;
    emit_routine(out, plan, analysis, [](uint16_t) -> uint8_t { return 4; });
    const std::string& text = out.text();
    // The loads come before the first instruction, the stores in the
    // epilogue that the exits share.
    const size_t body = text.find("L_001000:"), leave = text.find("leave:");
    // These must stop the test: substr throws when it starts at npos, and a missing body label
    // would make the whole text count as loads.
    ASSERT_NE(body, std::string::npos);
    ASSERT_NE(leave, std::string::npos);
    const std::string loads = text.substr(0, body);
    const std::string stores = text.substr(leave);
    // D2 is loaded although the routine only writes it, because MOVE.W keeps its upper word. A7 is
    // there for the RTS.
    for (const char* r :
         {"D[1] = cpu_state.d_reg[1];", "D[2] = cpu_state.d_reg[2];", "D[5] = cpu_state.d_reg[5];",
          "A[0] = cpu_state.a_reg[0];", "A[7] = cpu_state.a_reg[7];"})
        EXPECT_NE(loads.find(r), std::string::npos) << r << " is not loaded";
    for (const char* r :
         {"cpu_state.d_reg[2] = D[2];", "cpu_state.d_reg[5] = D[5];", "cpu_state.a_reg[7] = A[7];"})
        EXPECT_NE(stores.find(r), std::string::npos) << r << " is not stored back";
    // Searched in the whole text, not just the epilogue. The trailing " =" keeps a load such as
    // "D[1] = cpu_state.d_reg[1];" from matching.
    for (const char* r : {"cpu_state.d_reg[1] =", "cpu_state.a_reg[0] =", "cpu_state.d_reg[0] ="})
        EXPECT_EQ(text.find(r), std::string::npos) << r << " is stored back but never written";
}

}  // namespace
