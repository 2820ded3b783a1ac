#include "tools/recompiler/routine_planning.h"

#include <algorithm>
#include <map>
#include <numeric>
#include <unordered_map>
#include <vector>

namespace {

struct union_find {
    std::vector<size_t> parent;
    explicit union_find(size_t n) : parent(n) {
        std::iota(parent.begin(), parent.end(), size_t(0));
    }
    size_t find(size_t i) {
        while (parent[i] != i) i = parent[i] = parent[parent[i]];
        return i;
    }
    void join(size_t a, size_t b) { parent[find(a)] = find(b); }
};

}  // namespace

void plan_routines(program_analysis& analysis, const code_image& image, size_t max_instructions,
                   const program_analysis* certain) {
    // A guessed routine that leaves its copy of certain code where no
    // certain routine is entered is entered there itself.
    auto add_planned_entry = [&](uint32_t address) {
        if (!(certain && certain->entries.count(address))) analysis.entries.insert(address);
    };

    // Translatable instructions, in address order, and their indexes.
    std::vector<uint32_t> order;
    for (const auto& [address, insn] : analysis.insns)
        if (flow_of(insn).translatable) order.push_back(address);
    std::unordered_map<uint32_t, size_t> index;
    for (size_t i = 0; i < order.size(); ++i) index.emplace(order[i], i);
    for (auto it = analysis.entries.begin(); it != analysis.entries.end();) {
        it = index.count(*it) ? std::next(it) : analysis.entries.erase(it);
    }

    // Instructions joined by running on (calls and SR writes included:
    // their next instruction is an entry of the same routine) or by a
    // branch share a routine.
    union_find groups(order.size());
    for (size_t i = 0; i < order.size(); ++i) {
        const m68k_insn& insn = analysis.insns.at(order[i]);
        const insn_flow f = flow_of(insn);
        const code_space space = image.space_of(insn.address);
        auto join = [&](uint32_t other) {
            auto found = index.find(other);
            if (found != index.end() && image.space_of(other) == space)
                groups.join(i, found->second);
        };
        if (f.falls_through || f.next_is_entry) join(next_address(insn));
        if (f.has_target && f.target_is_branch) join(f.target);
    }
    std::map<size_t, std::vector<uint32_t>> components;
    for (size_t i = 0; i < order.size(); ++i) components[groups.find(i)].push_back(order[i]);

    // Large groups are cut into pieces in address order.
    std::vector<std::vector<uint32_t>> pieces;
    for (auto& [root, code] : components) {
        for (size_t start = 0; start < code.size(); start += max_instructions) {
            size_t end = std::min(code.size(), start + max_instructions);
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
            const m68k_insn& insn = analysis.insns.at(address);
            const insn_flow f = flow_of(insn);
            auto elsewhere = [&](uint32_t other) {
                auto found = piece_of.find(other);
                return found != piece_of.end() && found->second != p;
            };
            const uint32_t next = next_address(insn);
            if ((f.falls_through || f.next_is_entry) && piece_of.count(next) && elsewhere(next))
                add_planned_entry(next);
            if (f.has_target && f.target_is_branch && piece_of.count(f.target)) {
                if (elsewhere(f.target) || f.target <= address) add_planned_entry(f.target);
            }
        }
    }

    for (auto& code : pieces) {
        routine_plan plan;
        plan.code = std::move(code);
        for (uint32_t address : plan.code)
            if (analysis.entries.count(address)) plan.entries.push_back(address);
        // A piece that no entry reaches is never run.
        if (!plan.entries.empty()) analysis.routines.push_back(std::move(plan));
    }
    std::sort(analysis.routines.begin(), analysis.routines.end(),
              [](const routine_plan& a, const routine_plan& b) {
                  return a.entries.front() < b.entries.front();
              });
}
