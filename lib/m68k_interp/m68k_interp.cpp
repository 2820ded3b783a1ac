// The interpreter's public operations: registers, the run loop, interrupts,
// exception entry and the stopped state.
#include "lib/m68k_interp/m68k_interp.h"

#include "lib/m68k_interp/interp_internal.h"
#include "lib/m68k_interp/m68k_cycles.h"
#include "lib/m68k_interp/m68k_ops.h"

interp_cpu cpu;

using namespace interp;

namespace {

bool tables_built = false;

void exchange_stack_pointers() {
    uint32_t t = cpu.r[15];
    cpu.r[15] = cpu.other_sp;
    cpu.other_sp = t;
}

// Enters supervisor mode for an exception or interrupt; returns the old SR.
uint32_t enter_supervisor() {
    uint32_t old_sr = m68k::compose_sr(cpu);
    if (!cpu.flag_s) {
        cpu.flag_s = 1;
        exchange_stack_pointers();
    }
    cpu.flag_t = 0;
    return old_sr;
}

// The six-byte frame: return PC (high word first), then the old SR below it.
void push_frame(uint32_t return_pc, uint32_t old_sr) {
    cpu.r[15] -= 4;
    write<32>(cpu.r[15], return_pc);
    cpu.r[15] -= 2;
    write<16>(cpu.r[15], old_sr);
}

void take_interrupt(uint32_t level) {
    cpu.stopped = 0;
    uint32_t old_sr = enter_supervisor();
    cpu.int_mask = static_cast<uint8_t>(level);
    push_frame(cpu.pc, old_sr);
    cpu.pc = read<32>(0x60 + 4 * level);
    cpu.cycles += m68k::interrupt_cycles;
    cpu.irq_level = 0;
}

}  // namespace

void interp_exception(uint32_t vector, uint32_t return_pc) {
    uint32_t old_sr = enter_supervisor();
    push_frame(return_pc, old_sr);
    cpu.pc = read<32>(vector * 4);
    cpu.cycles += m68k::exception_cycles;
}

void interp_check_irq() {
    uint32_t level = cpu.irq_level;
    if (level > cpu.int_mask) take_interrupt(level);
}

void interp_set_sr(uint32_t value) {
    uint8_t new_s = (value >> 13) & 1;
    if (new_s != cpu.flag_s) {
        cpu.flag_s = new_s;
        exchange_stack_pointers();
    }
    m68k::set_sr_except_s(cpu, value);
}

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
    case interp_reg_sr:
        cpu.flag_s = (value >> 13) & 1;
        m68k::set_sr_except_s(cpu, value);
        break;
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

int32_t interp_cycles_used() {
    return cpu.cycles;
}

uint32_t interp_set_irq(uint32_t level) {
    uint32_t previous = cpu.irq_level;
    cpu.irq_level = level & 7;
    return previous;
}

int interp_is_stopped() {
    return cpu.stopped != 0;
}

void interp_clear_stopped() {
    cpu.stopped = 0;
}

void interp_set_stopped() { cpu.stopped = 1; }
