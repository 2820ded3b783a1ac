// The instruction table against the decoder and the interpreter, over every
// opcode word: what each row says of control flow, condition codes, operands
// and memory is what the interpreter's handler does on random states.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "lib/m68k_interp/m68k_interp.h"
#include "lib/m68k_interp/m68k_isa.h"
#include "lib/m68k_interp/tests/test_memory.h"

namespace {

constexpr uint32_t code_at = 0x1000;
constexpr uint32_t handlers = 0xF00000;  // vector n: handlers + 16 n

uint16_t fetch(const void*, uint32_t address) { return uint16_t(test_memory::peek16(address)); }

bool is_register(m68k_ea mode) { return mode == m68k_ea::dreg || mode == m68k_ea::areg; }
int register_of(const m68k_operand& op) {
    return interp_reg_d0 + (op.mode == m68k_ea::dreg ? 0 : 8) + op.reg;
}

// True when op is register reg, or steps it ((An)+, -(An)).
bool names(const m68k_operand& op, int reg) {
    const bool steps = op.mode == m68k_ea::postinc || op.mode == m68k_ea::predec;
    return (is_register(op.mode) || steps) && register_of(op) == reg;
}

bool control_mode(m68k_ea mode) {
    return mode == m68k_ea::ind || mode == m68k_ea::disp || mode == m68k_ea::index ||
           mode == m68k_ea::abs_w || mode == m68k_ea::abs_l || mode == m68k_ea::pc_disp ||
           mode == m68k_ea::pc_index;
}

TEST(M68kIsaTable, OperandsTheDecoderFillsHaveAnAccess) {
    for (uint32_t word = 0; word < 0x10000; ++word) {
        m68k_insn insn;
        m68k_decode_opcode(uint16_t(word), &insn);
        const m68k_op_row& row = m68k_row(insn.op);
        ASSERT_EQ(row.op, insn.op);
        ASSERT_EQ(row.flow == m68k_flow::invalid, insn.op == m68k_op::invalid) << std::hex << word;
        if (insn.src.mode != m68k_ea::none) {
            EXPECT_NE(row.src, m68k_access::none) << "source of " << std::hex << word;
        }
        if (insn.dst.mode != m68k_ea::none) {
            EXPECT_NE(row.dst, m68k_access::none) << "destination of " << std::hex << word;
        }
        if (row.address_only) {
            EXPECT_TRUE(control_mode(insn.src.mode)) << "address of " << std::hex << word;
        }
    }
}

// One instruction run from a given state.
struct outcome {
    uint32_t regs[16];
    uint32_t pc;
    uint32_t sr;
    std::vector<bus_access> data;  // reads and writes, in order
};

class M68kIsaAgainstInterpreter : public ::testing::Test {
protected:
    std::vector<uint8_t> memory_;  // what memory holds before each run

    void SetUp() override {
        interp_init();
        interp_select_cpu(interp_cpu_68000);
        interp_set_irq(0);
        test_memory::clear();
        test_memory::on_access = nullptr;
        test_memory::log_fetches = false;
        std::mt19937 random(68000);
        memory_.resize(test_memory::size);
        for (uint8_t& byte : memory_) byte = uint8_t(random());
        for (uint32_t v = 0; v < 256; ++v)
            for (int i = 0; i < 4; ++i)
                memory_[v * 4 + i] = uint8_t((handlers + v * 16) >> (24 - 8 * i));
        for (uint32_t a = 0; a < test_memory::size; ++a) test_memory::poke8(a, memory_[a]);
    }

    // Runs the instruction in memory at code_at from the registers and
    // condition codes, then puts back what it wrote.
    outcome run(const uint32_t (&regs)[16], uint32_t usp, uint8_t ccr) {
        interp_clear_stopped();
        interp_set_reg(interp_reg_sr, 0x2700u | ccr);
        for (int r = 0; r < 16; ++r) interp_set_reg(interp_reg_d0 + r, regs[r]);
        interp_set_reg(interp_reg_usp, usp);
        interp_set_reg(interp_reg_pc, code_at);
        test_memory::log.clear();
        interp_execute(1);
        outcome o;
        for (int r = 0; r < 16; ++r) o.regs[r] = interp_get_reg(nullptr, interp_reg_d0 + r);
        o.pc = interp_get_reg(nullptr, interp_reg_pc);
        o.sr = interp_get_reg(nullptr, interp_reg_sr);
        for (const bus_access& a : test_memory::log) {
            if (a.kind == bus_fetch) continue;
            o.data.push_back(a);
            if (a.kind == bus_write)
                for (uint32_t i = 0; i < a.size; ++i)
                    test_memory::poke8(a.address + i, memory_[(a.address + i) & 0xFFFFFF]);
        }
        return o;
    }
};

bool raised(const outcome& o) { return o.pc >= handlers && o.pc < handlers + 256 * 16; }

// Each state runs twice: the second time with every flag that the row says
// is not read turned over. A flag the row says is written must come out the
// same both times, one it never changes must come out as it went in, and
// nothing else may see the turned flags.
TEST_F(M68kIsaAgainstInterpreter, FlowFlagsOperandsAndMemoryOfEveryOpcodeWord) {
    std::mt19937 random(1979);
    constexpr int states = 4;
    for (uint32_t word = 0; word < 0x10000; ++word) {
        bool ever_left = false;
        m68k_insn insn{};
        for (int state = 0; state < states; ++state) {
            test_memory::poke16(code_at, word);
            for (uint32_t at = code_at + 2; at < code_at + 10; at += 2)
                test_memory::poke16(at, random() & 0xFFFF);
            m68k_decode(code_at, fetch, nullptr, &insn);
            const m68k_op_row& row = m68k_row(insn.op);
            const m68k_flag_use flags = m68k_flags_of(insn);
            uint32_t regs[16];
            for (uint32_t& r : regs) r = uint32_t(random());
            const uint32_t usp = uint32_t(random());
            const uint8_t ccr = uint8_t(random() & flags_all);
            const uint8_t turned = uint8_t(~flags.read & flags_all);
            const outcome a = run(regs, usp, ccr);
            const outcome b = run(regs, usp, uint8_t(ccr ^ turned));
            auto where = [&] {
                char text[64];
                m68k_format(&insn, text, sizeof text);
                return ::testing::Message()
                       << std::hex << word << " " << text << " state " << state;
            };
            const uint8_t changed_a = uint8_t((a.sr ^ ccr) & flags_all);
            const uint8_t changed_b = uint8_t((b.sr ^ (ccr ^ turned)) & flags_all);
            ASSERT_EQ((changed_a | changed_b) & ~flags.changed, 0) << where();
            ASSERT_EQ((a.sr ^ b.sr) & flags.written, 0u) << where();
            ASSERT_EQ(a.sr & ~uint32_t(flags_all), b.sr & ~uint32_t(flags_all)) << where();
            ASSERT_EQ(std::memcmp(a.regs, b.regs, sizeof a.regs), 0) << where();
            ASSERT_EQ(a.pc, b.pc) << where();
            const bool exception = raised(a);
            if (!exception) {
                ASSERT_EQ(a.data, b.data) << where();
            }

            // A register operand that is only read stays as it was, unless
            // the other operand names it too.
            const m68k_operand* ops[2] = {&insn.src, &insn.dst};
            const m68k_access access[2] = {row.src, row.dst};
            for (int i = 0; i < 2; ++i) {
                const int reg = register_of(*ops[i]);
                if (access[i] == m68k_access::read && is_register(ops[i]->mode) &&
                    !names(*ops[1 - i], reg)) {
                    ASSERT_EQ(a.regs[reg], regs[reg]) << where();
                }
            }
            if (!exception && !m68k_accesses_memory(insn)) {
                ASSERT_TRUE(a.data.empty()) << where();
            }

            const uint32_t next = code_at + insn.length;
            switch (row.flow) {
            case m68k_flow::next:
            case m68k_flow::resumable: ASSERT_TRUE(a.pc == next || exception) << where(); break;
            case m68k_flow::branch:
                ASSERT_TRUE(a.pc == next || a.pc == insn.target) << where();
                break;
            case m68k_flow::jump:
            case m68k_flow::call: ASSERT_EQ(a.pc, insn.target) << where(); break;
            default: break;
            }
            ever_left = ever_left || a.pc != next;
        }
        // Control that never runs on: somewhere else than the next
        // instruction (STOP and SR writes go on there, in another mode).
        const m68k_flow flow = m68k_row(insn.op).flow;
        if (!m68k_runs_on(flow) && flow != m68k_flow::sr_write && flow != m68k_flow::trapv) {
            EXPECT_TRUE(ever_left) << std::hex << word << " never left";
        }
    }
}

}  // namespace
