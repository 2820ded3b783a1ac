/*
 * Finds which ROM bytes a copy loop moves, using the register values tracked before its MOVE. Once
 * both pointers have a known start in the right memory, the code scans forward for the compare or
 * DBcc that closes the loop. The length begins as the room left in work RAM and is only ever
 * lowered by what that scan finds.
 */
#include "tools/recompiler/rom_copy.h"

#include <algorithm>

#include "tools/recompiler/analysis.h"

namespace {

using memory_map::work_ram;
using memory_map::work_ram_end;

// Where an address register started, when it held a constant or walked on
// from one.
bool start_of(const reg_value& v, uint32_t& address) {
    if (v.kind != reg_value::constant && v.kind != reg_value::walking) return false;
    address = v.value;
    return true;
}

bool copies(const m68k_insn& insn) {
    return (insn.op == m68k_op::move || insn.op == m68k_op::movea) &&
           insn.src.mode == m68k_ea::postinc;
}

// The bytes that a loop closed by dbcc copies with source register reg, from
// the counter it is entered with: by a branch to the DBcc, or running on
// into the loop's first instruction. 0 when unknown.
uint32_t counted_length(const decoded_program& program, const register_tracker& regs,
                        const m68k_insn& dbcc, uint8_t reg) {
    const std::map<uint32_t, m68k_insn>& insns = program.insns();
    uint32_t per_pass = 0;
    // An unrolled loop adds up: two MOVE.L through the same source register make 8 bytes per pass.
    for (auto it = insns.lower_bound(dbcc.target); it != insns.end() && it->first < dbcc.address;
         ++it)
        if (copies(it->second) && it->second.src.reg == reg) per_pass += it->second.size;
    const m68k_insn* entry = program.previous(dbcc.target);
    if (!entry || per_pass == 0) return 0;
    reg_value count;
    uint32_t extra_pass = 0;
    // DBcc decrements before it tests, so entering at it with count N runs the body N times, while
    // running into the body first gives N + 1. With 255 and one MOVE.L that is 1020 bytes against
    // 1024.
    if (entry->op == m68k_op::bra && entry->target == dbcc.address) {
        count = regs.before(entry->address)[dbcc.dst.reg];
    } else if (flow_of(*entry).falls_through) {
        // The instruction just before the loop may be the one that loads the counter, so its
        // effect must be included.
        count = register_tracker::after(*entry, regs.before(entry->address))[dbcc.dst.reg];
        extra_pass = 1;
    } else {
        return 0;
    }
    // DBcc counts in the low word only, so the upper half of the register is masked off.
    if (count.kind != reg_value::constant) return 0;
    return ((count.value & 0xFFFF) + extra_pass) * per_pass;
}

}  // namespace

bool rom_copy_of(const decoded_program& program, const register_tracker& regs,
                 const m68k_insn& move, rom_copy& copy) {
    if (!copies(move) || move.dst.mode != m68k_ea::postinc) return false;
    const reg_file& before = regs.before(move.address);
    uint32_t from, to;
    if (!start_of(before[size_t(8 + move.src.reg)], from) ||
        !start_of(before[size_t(8 + move.dst.reg)], to))
        return false;
    const code_space space = program.image().space_of(from);
    if ((space != code_space::program && space != code_space::system) || to < work_ram ||
        to >= work_ram_end)
        return false;
    // Never zero, since the destination was just checked to lie below the end of work RAM.
    uint32_t length = work_ram_end - to;
    // The rest of the loop, up to what closes it.
    uint32_t address = next_address(move);
    for (int count = 0; count < 8; ++count) {
        const m68k_insn* found = program.at(address);
        if (!found) break;
        const m68k_insn& insn = *found;
        if (insn.op == m68k_op::cmpa && insn.size == 4) {
            // CMPA.L #end,An with either address register.
            uint32_t end = insn.src.value;
            const reg_value& limit = regs.before(insn.address)[size_t(8 + insn.src.reg)];
            const bool known = insn.src.mode == m68k_ea::imm || (insn.src.mode == m68k_ea::areg &&
                                                                 limit.kind == reg_value::constant);
            if (insn.src.mode == m68k_ea::areg) end = limit.value;
            // The distance is measured from the start of whichever pointer is compared: a source
            // from 0x1000 with end 0x1400 gives 0x400 bytes. For another register start equals
            // end, so the test below fails and the length stays.
            const uint32_t start = insn.dst.reg == move.dst.reg   ? to
                                   : insn.dst.reg == move.src.reg ? from
                                                                  : end;
            if (known && end > start) length = std::min(length, end - start);
            break;
        }
        // A DBcc whose target lies after the move does not repeat it, so it does not end the
        // search here.
        if (insn.op == m68k_op::dbcc && insn.target <= move.address) {
            const uint32_t counted = counted_length(program, regs, insn, move.src.reg);
            if (counted) length = std::min(length, counted);
            break;
        }
        if (!flow_of(insn).falls_through) break;
        address = next_address(insn);
    }
    copy = {from, length};
    return true;
}
