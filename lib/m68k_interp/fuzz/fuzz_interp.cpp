// Fuzzes the interpreter: the input gives the registers, the budget, the
// interrupt level and the contents of memory (a 64 KB window seen
// throughout the 16 MB address space), so random bytes become random
// instruction streams, vectors and data. Every access must reach a callback
// with a 24-bit address, even for words and longs.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "lib/m68k_interp/m68k_interp.h"

namespace {

uint8_t memory[0x10000];
uint32_t accesses;
uint32_t end_slice_at;  // access number at which the slice is ended, 0: never
uint32_t irq_at;        // access number at which a level is presented
uint32_t irq_level_later;

void check(uint32_t address, bool word) {
    if (address > 0xFFFFFF || (word && (address & 1))) __builtin_trap();
    ++accesses;
    if (accesses == end_slice_at) interp_end_slice();
    if (accesses == irq_at) interp_set_irq(irq_level_later);
}

uint32_t byte_at(uint32_t a) { return memory[a & 0xFFFF]; }
uint32_t word_at(uint32_t a) { return byte_at(a) << 8 | byte_at(a + 1); }

uint32_t read8(uint32_t a) {
    check(a, false);
    return byte_at(a);
}
uint32_t read16(uint32_t a) {
    check(a, true);
    return word_at(a);
}
uint32_t read32(uint32_t a) {
    check(a, true);
    return word_at(a) << 16 | word_at(a + 2);
}

uint32_t le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16 | p[3] << 24);
}

}  // namespace

uint32_t interp_read_8(uint32_t a) { return read8(a); }
uint32_t interp_read_16(uint32_t a) { return read16(a); }
uint32_t interp_read_32(uint32_t a) { return read32(a); }
uint32_t interp_read_imm_16(uint32_t a) { return read16(a); }
uint32_t interp_read_imm_32(uint32_t a) { return read32(a); }
uint32_t interp_read_pcrel_8(uint32_t a) { return read8(a); }
uint32_t interp_read_pcrel_16(uint32_t a) { return read16(a); }
uint32_t interp_read_pcrel_32(uint32_t a) { return read32(a); }
uint32_t interp_read_dasm_16(uint32_t a) { return word_at(a); }
uint32_t interp_read_dasm_32(uint32_t a) { return word_at(a) << 16 | word_at(a + 2); }

void interp_write_8(uint32_t a, uint32_t v) {
    check(a, false);
    memory[a & 0xFFFF] = static_cast<uint8_t>(v);
}
void interp_write_16(uint32_t a, uint32_t v) {
    check(a, true);
    memory[a & 0xFFFF] = static_cast<uint8_t>(v >> 8);
    memory[(a + 1) & 0xFFFF] = static_cast<uint8_t>(v);
}
void interp_write_32(uint32_t a, uint32_t v) {
    interp_write_16(a, v >> 16);
    interp_write_16((a + 2) & 0xFFFFFF, v);
}

// Header: 16 registers, USP/ISP, SR, PC, budget, levels, event points.
constexpr size_t header_size = 4 * 24;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = false;
    if (!ready) {
        interp_init();
        interp_select_cpu(interp_cpu_68000);
        ready = true;
    }
    if (size < header_size + 2) return 0;
    const uint8_t* code = data + header_size;
    size_t code_size = size - header_size;
    for (size_t i = 0; i < sizeof memory; ++i) memory[i] = code[i % code_size];

    uint32_t sr = le32(data + 4 * 18);
    interp_set_reg(interp_reg_sr, sr);
    for (int r = 0; r < 16; ++r) interp_set_reg(r, le32(data + 4 * r));
    interp_set_reg((sr & 0x2000) ? interp_reg_usp : interp_reg_isp, le32(data + 4 * 16));
    interp_set_reg(interp_reg_pc, le32(data + 4 * 17) & 0xFFFF);  // into the code
    int32_t budget = static_cast<int32_t>(le32(data + 4 * 19) % 4000);
    uint32_t levels = le32(data + 4 * 20);
    end_slice_at = le32(data + 4 * 21) % 512;
    irq_at = le32(data + 4 * 22) % 512;
    irq_level_later = (levels >> 8) & 7;
    accesses = 0;
    interp_clear_stopped();
    interp_set_irq(levels & 7);

    for (int call = 0; call < 4 && !interp_is_stopped(); ++call) {
        int32_t used = interp_execute(budget);
        if (used < 0) __builtin_trap();
        if (interp_get_reg(nullptr, interp_reg_sr) & ~0xA71Fu) __builtin_trap();
    }
    // Register numbers outside the table are ignored, never out of bounds.
    interp_set_reg(18, 1);
    interp_set_reg(-1, 1);
    if (interp_get_reg(nullptr, 99) != 0) __builtin_trap();
    char text[interp_disasm_size];
    interp_disassemble(text, interp_get_reg(nullptr, interp_reg_pc), interp_cpu_68000);
    return 0;
}
