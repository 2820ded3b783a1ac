// Interpreter exchange and memory callbacks.
#include "core/interp_bus.h"

#include <cstdio>

#include "core/executor.h"
#include "core/machine.h"
#include "lib/m68k_interp/m68k_interp.h"
#include "lib/m68k_interp/m68k_ops.h"

// Raised by cpu_state_to_interp and lowered by cpu_state_from_interp; lower_run_target and
// interp_sync_irq call the interpreter only in between.
int interp_active;

int32_t verify_compare;
const bus_log_entry* native_log;
uint64_t native_log_len;
// Index of the next native access to match. It moves only on a match, so after a mismatch later
// accesses are held against the same entry.
uint64_t native_log_pos;
bus_log_entry interp_log[interp_log_size];
// Counts accesses beyond the array as well: after 70 accesses it is 70 while interp_log holds the
// first 64, so readers must clamp it.
uint64_t interp_log_count;
char verify_message[256];
int32_t verify_message_set;

namespace {

// cycles when the running interp_execute began.
int64_t interp_start_cycles;

void log_interp_access(uint8_t is_write, uint32_t size, uint32_t address, uint32_t value) {
    if (interp_log_count < interp_log_size)
        interp_log[interp_log_count] =
            bus_log_entry{is_write, static_cast<uint8_t>(size), address, value};
    ++interp_log_count;
}

const char* access_kind(const bus_log_entry& e) { return e.is_write ? "write" : "read"; }

// The interpreter's slow paths. A device behind them sees cycles counted to
// the end of the accessing instruction, as recompiled code charges it.
void set_device_time() { cpu_state.cycles = interp_start_cycles + interp_cycles_used(); }

// The timed functions are the slow paths given to the bus templates. With a start of 1000 and 40
// cycles used, the device sees 1040; interp_run later overwrites that value with the start plus
// the full total, so nothing is counted twice.
uint8_t timed_read8(uint32_t address) {
    set_device_time();
    return bus_read8_slow(address);
}

uint16_t timed_read16(uint32_t address) {
    set_device_time();
    return bus_read16_slow(address);
}

void timed_write8(uint32_t address, uint8_t value) {
    set_device_time();
    bus_write8_slow(address, value);
}

void timed_write16(uint32_t address, uint16_t value) {
    set_device_time();
    bus_write16_slow(address, value);
}

}  // namespace

// ---- exchange

void cpu_state_to_interp() {
    const struct cpu_state& c = cpu_state;
    interp_set_reg(interp_reg_sr, m68k::compose_sr(c));
    for (int r = 0; r < 8; ++r) interp_set_reg(interp_reg_d0 + r, c.d_reg[r]);
    for (int r = 0; r < 7; ++r) interp_set_reg(interp_reg_a0 + r, c.a_reg[r]);
    interp_set_reg(interp_reg_a7, c.a_reg[7]);
    // a_reg[7] is the stack pointer of the current mode, so other_sp goes to the opposite one: USP
    // in supervisor mode, ISP in user mode.
    interp_set_reg(c.flag_s ? interp_reg_usp : interp_reg_isp, c.other_sp);
    interp_set_reg(interp_reg_pc, c.pc);
    if (c.stopped) interp_set_stopped();
    else interp_clear_stopped();
    interp_active = 1;
    // interp_sync_irq forwards nothing while interp_active is 0, so the current level is presented
    // afresh here.
    interp_set_irq(static_cast<uint32_t>(pending_irq_level()));
}

void cpu_state_from_interp() {
    struct cpu_state& c = cpu_state;
    interp_active = 0;
    // SR comes first because flag_s, read below, decides which stack pointer becomes other_sp.
    m68k::set_sr_bits(c, interp_get_reg(nullptr, interp_reg_sr));
    for (int r = 0; r < 8; ++r) c.d_reg[r] = interp_get_reg(nullptr, interp_reg_d0 + r);
    for (int r = 0; r < 8; ++r) c.a_reg[r] = interp_get_reg(nullptr, interp_reg_a0 + r);
    c.other_sp = interp_get_reg(nullptr, c.flag_s ? interp_reg_usp : interp_reg_isp);
    c.pc = interp_get_reg(nullptr, interp_reg_pc);
    c.stopped = static_cast<uint8_t>(interp_is_stopped() ? 1 : 0);
}

// The budget is in cycles, but run_miss passes 1 to run a single instruction, whose full cost is
// then added.
void interp_run(int32_t budget) {
    interp_start_cycles = cpu_state.cycles;
    cpu_state.cycles = interp_start_cycles + interp_execute(budget);
}

// ---- compared accesses

uint32_t verify_check_read(uint32_t address, uint32_t size) {
    // Logged with value 0, since the interpreter has no value of its own for a read; the native
    // log supplies it.
    log_interp_access(0, size, address, 0);
    if (native_log_pos >= native_log_len) {
        if (!verify_message_set) {
            snprintf(verify_message, sizeof verify_message,
                     "interpreter read%d $%06X after native's last access", int(8 * size), address);
            verify_message_set = 1;
        }
        return 0;
    }
    const bus_log_entry& e = native_log[native_log_pos];
    if (!e.is_write && e.size == size && e.address == address) {
        ++native_log_pos;
        return e.value;
    }
    if (!verify_message_set) {
        snprintf(verify_message, sizeof verify_message,
                 "interpreter read%d $%06X where native did %s%d $%06X", int(8 * size), address,
                 access_kind(e), 8 * e.size, e.address);
        verify_message_set = 1;
    }
    return 0;
}

// The value must already be cut to the access size, as the callers do, because it is compared
// whole. The bus is not touched, so the native block's writes are not repeated.
void verify_check_write(uint32_t address, uint32_t size, uint32_t value) {
    log_interp_access(1, size, address, value);
    if (native_log_pos >= native_log_len) {
        if (!verify_message_set) {
            snprintf(verify_message, sizeof verify_message,
                     "interpreter write%d $%06X=%X after native's last access", int(8 * size),
                     address, value);
            verify_message_set = 1;
        }
        return;
    }
    const bus_log_entry& e = native_log[native_log_pos];
    if (e.is_write && e.size == size && e.address == address && e.value == value) {
        ++native_log_pos;
        return;
    }
    if (!verify_message_set) {
        snprintf(verify_message, sizeof verify_message,
                 "interpreter write%d $%06X=%X where native did %s%d $%06X=%X", int(8 * size),
                 address, value, access_kind(e), 8 * e.size, e.address, e.value);
        verify_message_set = 1;
    }
}

// ---- the interpreter's memory callbacks

uint32_t interp_read_8(uint32_t address) {
    // Only the low 24 address bits count: 0xFF200000 is compared as 0x200000.
    if (verify_compare) return verify_check_read(address & 0xFFFFFF, 1);
    return bus_read8<timed_read8>(address);
}

uint32_t interp_read_16(uint32_t address) {
    if (verify_compare) return verify_check_read(address & 0xFFFFFF, 2);
    return bus_read16<timed_read16>(address);
}

uint32_t interp_read_32(uint32_t address) {
    if (verify_compare) {
        // A long is compared as two words, high word first. The separate variable fixes that
        // order, which an expression with both calls would leave open, and each call may advance
        // the log. Words 0x1234 and 0x5678 give 0x12345678.
        uint32_t high = verify_check_read(address & 0xFFFFFF, 2);
        return high << 16 | verify_check_read((address + 2) & 0xFFFFFF, 2);
    }
    return bus_read32<timed_read16>(address);
}

void interp_write_8(uint32_t address, uint32_t value) {
    if (verify_compare) verify_check_write(address & 0xFFFFFF, 1, value & 0xFF);
    else bus_write8<timed_write8>(address, static_cast<uint8_t>(value));
}

void interp_write_16(uint32_t address, uint32_t value) {
    if (verify_compare) verify_check_write(address & 0xFFFFFF, 2, value & 0xFFFF);
    else bus_write16<timed_write16>(address, static_cast<uint16_t>(value));
}

void interp_write_32(uint32_t address, uint32_t value) {
    if (verify_compare) {
        verify_check_write(address & 0xFFFFFF, 2, value >> 16);
        verify_check_write((address + 2) & 0xFFFFFF, 2, value & 0xFFFF);
    } else {
        bus_write32<timed_write16>(address, value);
    }
}

uint32_t interp_read_imm_16(uint32_t address) {
    if (verify_compare) return verify_read_imm(address);
    return bus_read16<timed_read16>(address);
}

uint32_t interp_read_imm_32(uint32_t address) {
    if (verify_compare) {
        uint32_t high = verify_read_imm(address);
        return high << 16 | verify_read_imm(address + 2);
    }
    return bus_read32<timed_read16>(address);
}

// PC-relative operands count as data, so in compare mode they are matched like other reads.
uint32_t interp_read_pcrel_8(uint32_t address) { return interp_read_8(address); }

uint32_t interp_read_pcrel_16(uint32_t address) { return interp_read_16(address); }

uint32_t interp_read_pcrel_32(uint32_t address) { return interp_read_32(address); }

// Disassembly reads go to the bus even in compare mode, and without the timed slow paths, so they
// neither advance the native log nor set cpu_state.cycles from the interpreter.
uint32_t interp_read_dasm_16(uint32_t address) { return bus_read16(address); }

uint32_t interp_read_dasm_32(uint32_t address) { return bus_read32(address); }
