// The interpreter's tables and the structured decoder agree on every opcode
// word: which words raise the illegal, line A and line F exceptions, and how
// many instruction-stream words each instruction takes.
#include <gtest/gtest.h>

#include <cstdint>

#include "lib/m68k_interp/interp_internal.h"
#include "lib/m68k_interp/m68k_decode.h"
#include "lib/m68k_interp/tests/test_memory.h"

namespace {

constexpr uint32_t code = 0x1000;
constexpr uint32_t data = 0x8000;
// Extension words: brief index words with D0.W and a displacement of 2,
// small positive displacements and immediates, a non-empty MOVEM mask.
constexpr uint16_t extension = 0x0002;

uint16_t memory_fetch(const void*, uint32_t address) {
    return uint16_t(test_memory::peek16(address));
}

// Runs one instruction from its handler alone; returns the bytes it read from
// the instruction stream after the opcode word.
uint32_t fetched_bytes(uint16_t opcode) {
    cpu = interp_cpu{};
    cpu.flag_s = 1;
    cpu.int_mask = 7;
    for (uint32_t n = 0; n < 8; ++n) cpu.r[n] = 1;
    for (uint32_t n = 8; n < 15; ++n) cpu.r[n] = data;
    cpu.r[15] = data + 0x1000;
    cpu.other_sp = data + 0x2000;
    cpu.pc = code + 2;
    cpu.chain_end = INT32_MIN;  // no chaining on to the next instruction
    test_memory::log.clear();
    interp_handlers[opcode](opcode);
    uint32_t bytes = 0;
    for (const bus_access& a : test_memory::log)
        if (a.kind == bus_fetch) bytes += a.size;
    return bytes;
}

enum class raises { nothing, illegal, line_a, line_f };

raises expected_exception(m68k_op op) {
    switch (op) {
    case m68k_op::invalid:
    case m68k_op::illegal: return raises::illegal;
    case m68k_op::line_a: return raises::line_a;
    case m68k_op::line_f: return raises::line_f;
    default: return raises::nothing;
    }
}

TEST(DecoderAgreement, EveryOpcodeWordHasOneValidityAndLength) {
    interp_init();
    const interp_handler illegal = interp_handlers[0x4AFC];
    const interp_handler line_a = interp_handlers[0xA000];
    const interp_handler line_f = interp_handlers[0xF000];
    test_memory::clear();
    test_memory::log_fetches = true;
    int disagreements = 0;
    for (uint32_t word = 0; word < 0x10000; ++word) {
        const uint16_t opcode = uint16_t(word);
        test_memory::poke16(code, opcode);
        for (uint32_t a = code + 2; a < code + 10; a += 2) test_memory::poke16(a, extension);
        m68k_insn insn;
        m68k_decode(code, memory_fetch, nullptr, &insn);

        const interp_handler h = interp_handlers[opcode];
        const raises interp_raises = h == illegal  ? raises::illegal
                                     : h == line_a ? raises::line_a
                                     : h == line_f ? raises::line_f
                                                   : raises::nothing;
        const uint32_t interp_length = 2 + fetched_bytes(opcode);
        if (interp_raises != expected_exception(insn.op) || interp_length != insn.length) {
            ADD_FAILURE() << std::hex << "opcode " << word << ": interpreter raises "
                          << int(interp_raises) << ", length " << interp_length << "; decoder op "
                          << int(insn.op) << ", length " << int(insn.length);
            if (++disagreements == 20) break;
        }
    }
    test_memory::log_fetches = false;
}

}  // namespace
