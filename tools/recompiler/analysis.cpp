#include "tools/recompiler/analysis.h"

#include <algorithm>
#include <numeric>
#include <unordered_map>

insn_flow flow_of(const m68k_insn& insn) {
    insn_flow f{};
    f.falls_through = true;
    f.translatable = true;
    switch (insn.op) {
    case m68k_op::invalid:
    case m68k_op::line_a:
    case m68k_op::line_f:
    case m68k_op::illegal:
    case m68k_op::rts:
    case m68k_op::rte:
    case m68k_op::rtr:
        f.falls_through = false;
        break;
    case m68k_op::trap:
    case m68k_op::stop:
    case m68k_op::move_to_sr:
    case m68k_op::andi_sr:
    case m68k_op::ori_sr:
    case m68k_op::eori_sr:
        f.falls_through = false;
        f.next_is_entry = true;
        break;
    case m68k_op::trapv:
        f.falls_through = false;
        f.next_is_entry = true;
        f.translatable = false;
        break;
    case m68k_op::bra:
        f.falls_through = false;
        f.has_target = f.target_is_branch = true;
        f.target = insn.target;
        break;
    case m68k_op::bcc:
    case m68k_op::dbcc:
        f.has_target = f.target_is_branch = true;
        f.target = insn.target;
        break;
    case m68k_op::bsr:
        f.falls_through = false;
        f.next_is_entry = true;
        f.has_target = f.target_is_call = true;
        f.target = insn.target;
        break;
    case m68k_op::jsr:
    case m68k_op::jmp: {
        const bool call = insn.op == m68k_op::jsr;
        f.falls_through = false;
        f.next_is_entry = call;
        f.target_is_call = call;
        const m68k_ea mode = insn.src.mode;
        if (mode == m68k_ea::abs_w || mode == m68k_ea::abs_l || mode == m68k_ea::pc_disp) {
            f.has_target = true;
            f.target = insn.src.value;
        }
        break;
    }
    default:
        break;
    }
    return f;
}

std::vector<uint32_t> rom_entry_points(const code_image& image) {
    std::vector<uint32_t> seeds;
    // Exception vectors 1 (reset PC) to 63 of both vector tables.
    for (uint32_t vector = 1; vector < 64; ++vector) {
        seeds.push_back(image.longword(0xC00000 + vector * 4));
        const uint8_t* p = image.p_rom + vector * 4;
        seeds.push_back(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]);
    }
    // The cartridge header's jumps.
    for (uint32_t address : {0x122u, 0x128u, 0x12Eu, 0x134u}) seeds.push_back(address);
    // The system ROM's jump table: JMP (xxx).L every 6 bytes.
    for (uint32_t address = 0xC00402; image.word(address) == 0x4EF9; address += 6)
        seeds.push_back(address);
    return seeds;
}

namespace {

uint16_t fetch_from_image(void* context, uint32_t address) {
    return static_cast<const code_image*>(context)->word(address);
}

bool is_code_address(const code_image& image, uint32_t address) {
    return (address & 1) == 0 && (address >> 24) == 0 && image.space_of(address) != code_space::none;
}

struct union_find {
    std::vector<size_t> parent;
    explicit union_find(size_t n) : parent(n) { std::iota(parent.begin(), parent.end(), size_t(0)); }
    size_t find(size_t i) {
        while (parent[i] != i) i = parent[i] = parent[parent[i]];
        return i;
    }
    void join(size_t a, size_t b) { parent[find(a)] = find(b); }
};

class analyser {
public:
    analyser(const code_image& image, const analysis_options& options) : image_(image), options_(options) {}

    program_analysis run(const std::vector<uint32_t>& seeds) {
        for (uint32_t seed : seeds) add_entry(seed);
        while (!work_.empty()) {
            uint32_t address = work_.back();
            work_.pop_back();
            follow(address);
        }
        plan_routines();
        return std::move(result_);
    }

private:
    const code_image& image_;
    analysis_options options_;
    program_analysis result_;
    std::vector<uint32_t> work_;

    void add_entry(uint32_t address) {
        if (!is_code_address(image_, address)) return;
        if (result_.entries.insert(address).second) work_.push_back(address);
    }

    void add_code(uint32_t address) {
        if (is_code_address(image_, address) && !result_.insns.count(address)) work_.push_back(address);
    }

    // Decodes a straight run of code from address, queueing what it reaches.
    void follow(uint32_t address) {
        while (is_code_address(image_, address) && !result_.insns.count(address)) {
            m68k_insn insn;
            m68k_decode(address, fetch_from_image, const_cast<code_image*>(&image_), &insn);
            result_.insns.emplace(address, insn);
            const insn_flow f = flow_of(insn);
            const uint32_t next = next_address(insn);
            const code_space space = image_.space_of(address);
            if (f.has_target) {
                if (f.target_is_branch && image_.space_of(f.target) == space)
                    add_code(f.target);
                else
                    add_entry(f.target);
            }
            if (f.next_is_entry && image_.space_of(next) == space) add_entry(next);
            if (!f.falls_through || image_.space_of(next) != space) break;
            address = next;
        }
    }

    void plan_routines() {
        // Translatable instructions, in address order, and their indexes.
        std::vector<uint32_t> order;
        for (const auto& [address, insn] : result_.insns)
            if (flow_of(insn).translatable) order.push_back(address);
        std::unordered_map<uint32_t, size_t> index;
        for (size_t i = 0; i < order.size(); ++i) index.emplace(order[i], i);
        for (auto it = result_.entries.begin(); it != result_.entries.end();) {
            it = index.count(*it) ? std::next(it) : result_.entries.erase(it);
        }

        // Instructions joined by running on (calls and SR writes included:
        // their next instruction is an entry of the same routine) or by a
        // branch share a routine.
        union_find groups(order.size());
        for (size_t i = 0; i < order.size(); ++i) {
            const m68k_insn& insn = result_.insns.at(order[i]);
            const insn_flow f = flow_of(insn);
            const code_space space = image_.space_of(insn.address);
            auto join = [&](uint32_t other) {
                auto found = index.find(other);
                if (found != index.end() && image_.space_of(other) == space) groups.join(i, found->second);
            };
            if (f.falls_through || f.next_is_entry) join(next_address(insn));
            if (f.has_target && f.target_is_branch) join(f.target);
        }
        std::map<size_t, std::vector<uint32_t>> components;
        for (size_t i = 0; i < order.size(); ++i) components[groups.find(i)].push_back(order[i]);

        // Large groups are cut into pieces in address order.
        std::vector<std::vector<uint32_t>> pieces;
        for (auto& [root, code] : components) {
            for (size_t start = 0; start < code.size(); start += options_.max_routine_instructions) {
                size_t end = std::min(code.size(), start + options_.max_routine_instructions);
                pieces.emplace_back(code.begin() + long(start), code.begin() + long(end));
            }
        }

        // Every address that code leaves a piece for must be an entry, and so
        // must the target of every backward branch inside a piece.
        std::unordered_map<uint32_t, size_t> piece_of;
        for (size_t p = 0; p < pieces.size(); ++p)
            for (uint32_t address : pieces[p]) piece_of.emplace(address, p);
        for (size_t p = 0; p < pieces.size(); ++p) {
            for (uint32_t address : pieces[p]) {
                const m68k_insn& insn = result_.insns.at(address);
                const insn_flow f = flow_of(insn);
                auto elsewhere = [&](uint32_t other) {
                    auto found = piece_of.find(other);
                    return found != piece_of.end() && found->second != p;
                };
                const uint32_t next = next_address(insn);
                if ((f.falls_through || f.next_is_entry) && piece_of.count(next) && elsewhere(next))
                    result_.entries.insert(next);
                if (f.has_target && f.target_is_branch && piece_of.count(f.target)) {
                    if (elsewhere(f.target) || f.target <= address) result_.entries.insert(f.target);
                }
            }
        }

        for (auto& code : pieces) {
            routine_plan plan;
            plan.code = std::move(code);
            for (uint32_t address : plan.code)
                if (result_.entries.count(address)) plan.entries.push_back(address);
            // A piece that no entry reaches is never run.
            if (!plan.entries.empty()) result_.routines.push_back(std::move(plan));
        }
        std::sort(result_.routines.begin(), result_.routines.end(),
                  [](const routine_plan& a, const routine_plan& b) { return a.entries.front() < b.entries.front(); });
    }
};

}  // namespace

program_analysis analyse(const code_image& image, const std::vector<uint32_t>& seeds,
                         const analysis_options& options) {
    return analyser(image, options).run(seeds);
}
