// The interpreter's public operations: registers, the run loop, interrupts,
// exception entry and the stopped state.
#include "lib/m68k_interp/m68k_interp.h"

#include "lib/m68k_interp/interp_internal.h"
#include "lib/m68k_interp/m68k_ops.h"

interp_cpu cpu;

using namespace interp;

namespace {

bool tables_built = false;

// Exception entry's memory: the interpreter's own accesses.
struct interp_bus {
    static void write16(uint32_t address, uint32_t value) { write<16>(address, value); }
    static void write32(uint32_t address, uint32_t value) { write<32>(address, value); }
    static uint32_t read32(uint32_t address) { return read<32>(address); }
};

// Out of line, so that the check inlines into the run loop.
[[gnu::noinline]] void take_interrupt(uint32_t level) {
    m68k::take_interrupt<interp_bus>(cpu, cpu.r[15], level);
    cpu.irq_level = 0;
}

}  // namespace

void interp_exception(uint32_t vector, uint32_t return_pc) {
    m68k::take_exception<interp_bus>(cpu, cpu.r[15], vector, return_pc);
}

void interp_check_irq() {
    uint32_t level = cpu.irq_level;
    if (level > cpu.int_mask) take_interrupt(level);
}

void interp_set_sr(uint32_t value) { m68k::set_sr(cpu, cpu.r[15], value); }

void interp_init() {
    cpu = interp_cpu{};
    cpu.flag_s = 1;
    cpu.int_mask = 7;
    if (!tables_built) {
        interp_build_tables();
        tables_built = true;
    }
}

void interp_select_cpu(uint32_t cpu_type) {
    // Only the plain 68000 exists here.
    (void)cpu_type;
}

void interp_set_reg(int reg, uint32_t value) {
    if (reg >= 0 && reg < 16) {
        cpu.r[reg] = value;
        return;
    }
    switch (reg) {
    case interp_reg_pc: cpu.pc = value; break;
    case interp_reg_sr: m68k::set_sr_bits(cpu, value); break;
    case interp_reg_usp:
        if (cpu.flag_s) cpu.other_sp = value;
        else cpu.r[15] = value;
        break;
    case interp_reg_isp:
        if (cpu.flag_s) cpu.r[15] = value;
        else cpu.other_sp = value;
        break;
    default: break;
    }
}

uint32_t interp_get_reg(void* context, int reg) {
    (void)context;
    if (reg >= 0 && reg < 16) return cpu.r[reg];
    switch (reg) {
    case interp_reg_pc: return cpu.pc;
    case interp_reg_sr: return m68k::compose_sr(cpu);
    case interp_reg_usp: return cpu.flag_s ? cpu.other_sp : cpu.r[15];
    case interp_reg_isp: return cpu.flag_s ? cpu.r[15] : cpu.other_sp;
    default: return 0;
    }
}

int32_t interp_execute(int32_t budget) {
    // Room above the budget for the last instruction's cycles.
    constexpr int32_t largest_budget = 0x7FFFFFFF - 0x10000;
    if (budget > largest_budget) budget = largest_budget;
    cpu.cycles = 0;
    cpu.target = budget;
    interp_check_irq();
    if (cpu.stopped) return budget > 0 ? budget : 0;  // idles through the budget
    // Handlers chain on by themselves for at most 256 cycles (64 instructions,
    // as each costs at least 4) before coming back here.
    do {
        cpu.chain_end = cpu.target - cpu.cycles > 256 ? cpu.cycles + 256 : cpu.target;
        uint32_t opcode = fetch16();
        cpu.cycles += interp_cycle_table[opcode];
        interp_handlers[opcode](opcode);
    } while (cpu.cycles < cpu.target);
    return cpu.cycles;
}

void interp_end_slice() {
    cpu.target = 0;
    cpu.chain_end = 0;
}

int32_t interp_cycles_used() { return cpu.cycles; }

uint32_t interp_set_irq(uint32_t level) {
    uint32_t previous = cpu.irq_level;
    cpu.irq_level = level & 7;
    return previous;
}

int interp_is_stopped() { return cpu.stopped != 0; }

void interp_clear_stopped() { cpu.stopped = 0; }

void interp_set_stopped() { cpu.stopped = 1; }
