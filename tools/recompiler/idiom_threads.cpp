// Threaded code: lists of code addresses that an interpreter walks.
#include "tools/recompiler/analyser.h"

bool loads_pointer(const m68k_insn& insn, uint8_t& reg, uint32_t& value) {
    if (insn.op == m68k_op::lea &&
        (insn.src.mode == m68k_ea::abs_l || insn.src.mode == m68k_ea::pc_disp)) {
        reg = uint8_t(8 + insn.dst.reg);
        value = insn.src.value;
        return true;
    }
    if (insn.op == m68k_op::movea && insn.src.mode == m68k_ea::imm) {
        reg = uint8_t(8 + insn.dst.reg);
        // MOVEA.W extends the sign: 0x7FFE stays as it is, while 0x8000 becomes 0xFFFF8000.
        value = insn.size == 4 ? insn.src.value : uint32_t(int32_t(int16_t(insn.src.value)));
        return true;
    }
    return false;
}

// Nested threads go on a work list and are read with the same walk as the one that named them.
void threads::read(analyser& a, uint32_t start, const thread_walk& walk) {
    std::vector<uint32_t> work{start};
    while (!work.empty()) {
        const uint32_t thread = work.back();
        work.pop_back();
        // The key includes the walk, so one address may be read again under another cell size or
        // register. Skipping pairs already read also ends the loop when threads name each other.
        if (!read_.emplace(thread, walk).second) continue;
        const thread_contents found = read_thread(
            a.program(), thread, walk,
            [&](uint32_t target) { return a.plausible_code(target) && !a.code_field(target); },
            [&](uint32_t position) { return a.is_known_code(position); });
        for (uint32_t code : found.code) a.candidate(code, entry_source::data_pointer, false);
        work.insert(work.end(), found.threads.begin(), found.threads.end());
    }
}

void threads::walker(const reg_value& v) {
    walkers_.insert({threading(v.depth), uint8_t(v.word_cells ? 2 : 4), v.through});
}

// Loads are only gathered here, because the jump that reveals a walker may be met after the load.
void threads::instruction(analyser&, const m68k_insn& insn) {
    uint8_t reg;
    uint32_t value;
    if (loads_pointer(insn, reg, value)) loads_.emplace_back(reg, value);
}

// Constants loaded into the instruction pointer of a threaded walk start
// threads.
void threads::end_of_pass(analyser& a) {
    // Walkers last from pass to pass while loads are gathered afresh, so a walker found in one
    // pass still matches loads seen in a later one.
    for (const thread_walk& walk : walkers_)
        for (const auto& [loaded, value] : loads_)
            if (loaded == walk.ip) read(a, value, walk);
    loads_.clear();
}
