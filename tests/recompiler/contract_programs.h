// Small hand-assembled 68000 programs for the routine contract tests. The
// translator turns them into routines at build time (contract_translate);
// the tests run those routines through the core over the same image.
#pragma once

#include <cstdint>
#include <vector>

namespace contract {

// Entry addresses of the programs (each a seed of the translation).
enum : uint32_t {
    loop = 0x1000,  // MOVEQ #0,D0; loop: ADDQ.L #1,D0; BRA.S loop
    loop_head = 0x1002,
    dbra = 0x1100,  // MOVEQ #5,D1; loop: ADDQ.W #1,D2; DBRA D1,loop; RTS
    dbra_head = 0x1102,
    straight = 0x1200,  // MOVEQ #1,D0; MOVEQ #2,D1; BRA.S on; data; on: MOVEQ #3,D2; JMP $1300.W
    straight_data = 0x1206,
    straight_on = 0x1212,
    lone_rts = 0x1300,     // RTS
    device = 0x1400,       // MOVEQ #0,D0; MOVE.W D0,$3C0000; MOVE.W #$1234,$3C0002; RTS
    lowered = 0x1500,      // loop: MOVE.W D0,$3C0000; ADDQ.L #1,D1; BRA.S loop
    trap = 0x1600,         // MOVEQ #7,D0; TRAP #3
    divide = 0x1610,       // DIVU.W #0,D1
    illegal = 0x1620,      // ILLEGAL
    line_a = 0x1630,       // $A123
    line_f0 = 0x1640,      // $F000
    line_ff = 0x1650,      // $FF00
    invalid = 0x1660,      // $4E7B (no 68000 instruction)
    chk = 0x1670,          // CHK.W D2,D6; RTS
    widths = 0x1700,       // ADD.W D1,D0; MOVE.B D2,D3; SUBQ.B #1,D4; MOVE.W (A0),D5; RTS
    empty_movem = 0x1800,  // MOVEM.L <none>,(A0); MOVEM.L (A0),<none>; RTS
    straddle = 0x1810,     // MOVE.L $10FFFE,D0; MOVE.L D1,$10FFFE; MOVE.L D1,-(A0); RTS
    handlers = 0x1E00,     // vector n points to handlers + 4n, which holds RTE
    park = 0x1F80,         // STOP #$2700; BRA.S park
};

constexpr uint32_t handler_of(uint32_t vector) { return handlers + 4 * vector; }

constexpr uint32_t p_rom_size = 0x100000;
constexpr uint32_t system_rom_size = 0x20000;

// The P-ROM image (68000 byte order) holding the programs, with each
// exception vector pointing to its own handler.
std::vector<uint8_t> p_rom_image();
// The system ROM's first 128 KB: the same vectors, otherwise all ones.
std::vector<uint8_t> system_rom_image();
// The entry points the translation starts from.
std::vector<uint32_t> seeds();

}  // namespace contract
