// The decoded program that the discovery passes share: the instruction
// before an address, whether an address lies inside an instruction, and
// the walk over even places where cells may name code.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

#include "tests/recompiler/fixture_image.h"
#include "tools/recompiler/decoded_program.h"

namespace {

TEST(DecodedProgram, previous_and_inside_follow_the_followed_instructions) {
    fixture_image t;
    t.put(0x1000, {0x4E71});                  // NOP
    t.put(0x1002, {0x203C, 0x1234, 0x5678});  // MOVE.L #$12345678,D0
    t.put(0x100A, {0x4E75});                  // RTS, after a gap
    const code_image image = t.view();
    decoded_program program(image);
    for (uint32_t address : {0x1000u, 0x1002u, 0x100Au}) program.add(program.decode(address));
    ASSERT_EQ(program.decode(0x1002).length, 6);

    struct row {
        uint32_t address;
        uint32_t previous;  // 0: none
        bool inside;
    };
    for (const row& r : std::vector<row>{
             {0x1000, 0, false},       // the first instruction
             {0x1002, 0x1000, false},  // right after NOP
             {0x1004, 0, true},        // inside the MOVE
             {0x1006, 0, true},        // its last word
             {0x1008, 0x1002, false},  // where the MOVE ends, nothing there
             {0x100A, 0, false},       // after a gap
             {0x100C, 0x100A, false},  // past the last
             {0x0FFE, 0, false},       // before the first
         }) {
        const m68k_insn* before = program.previous(r.address);
        EXPECT_EQ(before ? before->address : 0, r.previous) << std::hex << r.address;
        EXPECT_EQ(program.inside_instruction(r.address), r.inside) << std::hex << r.address;
    }
}

// The places a walk visits from start, finding at the places in finds and
// skipping skip bytes after each find.
std::vector<uint32_t> walk(uint32_t start, uint32_t cell, const std::set<uint32_t>& finds,
                           const std::set<uint32_t>& known = {}, uint32_t skip = 0) {
    fixture_image t;
    const code_image image = t.view();
    cell_scan scan(image, start, cell, [&](uint32_t a) { return known.count(a) != 0; });
    std::vector<uint32_t> places;
    while (scan.next() && places.size() < 64) {
        places.push_back(scan.position());
        if (finds.count(scan.position())) {
            scan.found();
            scan.skip(skip);
        }
    }
    return places;
}

std::vector<uint32_t> from_to(uint32_t first, uint32_t last, uint32_t step = 2) {
    std::vector<uint32_t> v;
    for (uint32_t a = first; a <= last; a += step) v.push_back(a);
    return v;
}

TEST(DecodedProgram, cell_walk_goes_on_a_few_words_past_each_find) {
    // Nothing found: the start alone.
    EXPECT_EQ(walk(0x2000, 4, {}), from_to(0x2000, 0x2000));
    // A find at the start: up to 16 bytes past its cell.
    EXPECT_EQ(walk(0x2000, 4, {0x2000}), from_to(0x2000, 0x2012));
    EXPECT_EQ(walk(0x2000, 2, {0x2000}), from_to(0x2000, 0x2010));
    // Each find moves the end on.
    EXPECT_EQ(walk(0x2000, 4, {0x2000, 0x2010}), from_to(0x2000, 0x2022));
    // A skip past the field after a find.
    std::vector<uint32_t> skipped = from_to(0x2004, 0x2012);
    skipped.insert(skipped.begin(), 0x2000);
    EXPECT_EQ(walk(0x2000, 4, {0x2000}, {}, 2), skipped);
}

TEST(DecodedProgram, cell_walk_stops_before_known_code_and_the_end_of_code_space) {
    // Known code after the start ends the walk; at the start, no walk.
    EXPECT_EQ(walk(0x2000, 4, {0x2000}, {0x2008}), from_to(0x2000, 0x2006));
    EXPECT_EQ(walk(0x2000, 4, {0x2000}, {0x2000}), std::vector<uint32_t>{});
    // An odd start or one outside code space gives no place.
    EXPECT_EQ(walk(0x2001, 4, {0x2001}), std::vector<uint32_t>{});
    EXPECT_EQ(walk(0x100000, 4, {0x100000}), std::vector<uint32_t>{});
    // The last long cell of the program ROM starts 4 bytes before its end,
    // the last word cell 2 bytes before.
    const std::vector<uint32_t> places = from_to(0xFFFF0, 0xFFFFE);
    const std::set<uint32_t> all(places.begin(), places.end());
    EXPECT_EQ(walk(0xFFFF0, 4, all), from_to(0xFFFF0, 0xFFFFC));
    EXPECT_EQ(walk(0xFFFF0, 2, all), from_to(0xFFFF0, 0xFFFFE));
}

}  // namespace
