/*
 * Parses binary 68000 test vectors and replays them on the interpreter. load_vector_file walks the
 * file with a reader whose failure flag sticks, checking marker words and block sizes, and hands
 * over its tests only if all of them parse. check_vector then loads a vector's initial state into
 * the interpreter and the test memory, executes, and compares registers, flags, memory and the
 * logged writes with the final state. Vectors share that memory, so each run ends by zeroing what
 * it touched.
 */
#include "lib/m68k_interp/tests/vector_file.h"

#include <cstdio>
#include <set>

#include "lib/m68k_interp/m68k_interp.h"
#include "lib/m68k_interp/tests/test_memory.h"

namespace {

// Little-endian cursor over the file. A read past the end returns 0, leaves pos alone and clears
// ok for good, so callers can read several fields and test ok once.
struct reader {
    const std::vector<uint8_t>& data;
    size_t pos = 0;
    bool ok = true;

    uint32_t u32() {
        if (pos + 4 > data.size()) {
            ok = false;
            return 0;
        }
        // The top byte is widened to unsigned first, because shifting a promoted int by 24 could
        // reach its sign bit.
        uint32_t v = static_cast<uint32_t>(data[pos] | data[pos + 1] << 8 | data[pos + 2] << 16 |
                                           static_cast<uint32_t>(data[pos + 3]) << 24);
        pos += 4;
        return v;
    }
    uint16_t u16() {
        if (pos + 2 > data.size()) {
            ok = false;
            return 0;
        }
        uint16_t v = static_cast<uint16_t>(data[pos] | data[pos + 1] << 8);
        pos += 2;
        return v;
    }
    uint8_t u8() {
        if (pos + 1 > data.size()) {
            ok = false;
            return 0;
        }
        return data[pos++];
    }
};

bool read_state(reader& r, vector_state* s) {
    r.u32();
    if (r.u32() != 0x01234567) return false;
    for (uint32_t& d : s->d) d = r.u32();
    for (uint32_t& a : s->a) a = r.u32();
    s->usp = r.u32();
    s->ssp = r.u32();
    s->sr = r.u32();
    s->pc = r.u32();
    r.u32();  // prefetch
    r.u32();
    uint32_t n = r.u32();
    // Tested before the loop so that a damaged count cannot drive it; with ok already false the
    // count itself means nothing.
    if (!r.ok || n > 0x10000) return false;
    for (uint32_t i = 0; i < n && r.ok; ++i) {
        uint32_t address = r.u32();
        uint16_t word = r.u16();
        s->ram.emplace_back(address, word);
    }
    return r.ok;
}

}  // namespace

bool load_vector_file(const std::string& path, std::vector<m68k_vector>* out, std::string* error) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        *error = "cannot open " + path;
        return false;
    }
    std::vector<uint8_t> data;
    uint8_t buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        data.insert(data.end(), buffer, buffer + got);
    std::fclose(f);

    reader r{data};
    if (r.u32() != 0x1A3F5D71) {
        *error = path + ": not a 68000 vector file (bad magic)";
        return false;
    }
    uint32_t count = r.u32();
    std::vector<m68k_vector> tests;
    for (uint32_t i = 0; i < count; ++i) {
        size_t start = r.pos;
        uint32_t test_size = r.u32();
        m68k_vector v;
        bool good = r.u32() == 0xABC12367;
        if (good) {
            r.u32();
            good = r.u32() == 0x89ABCDEF;
            uint32_t length = r.u32();
            if (good && r.ok && r.pos + length <= data.size()) {
                v.name.assign(reinterpret_cast<const char*>(&data[r.pos]), length);
                r.pos += length;
            } else {
                good = false;
            }
        }
        good = good && read_state(r, &v.initial) && read_state(r, &v.final);
        if (good) {
            r.u32();
            good = r.u32() == 0x456789AB;
            r.u32();  // total cycles
            uint32_t n = r.u32();
            for (uint32_t t = 0; good && t < n && r.ok; ++t) {
                uint8_t kind = r.u8();
                r.u32();
                // Kinds 1 to 5 carry five more words, so such a record takes 25 bytes and the
                // others 5. The fields are read only to keep pos in step.
                if (kind >= 1 && kind <= 5) {
                    for (int k = 0; k < 5; ++k) r.u32();
                }
                if (kind == 4 || kind == 5) v.address_error = true;
            }
        }
        // The size field counts itself, since start was taken before it was read. A test that
        // parses but ends elsewhere is rejected too.
        if (!good || !r.ok || r.pos != start + test_size) {
            char message[64];
            std::snprintf(message, sizeof message, ": malformed test %u", i);
            *error = path + message;
            return false;
        }
        tests.push_back(std::move(v));
    }
    out->insert(out->end(), tests.begin(), tests.end());
    return true;
}

namespace {

// The SR forms of ORI, ANDI and EORI, then MOVE to SR, MOVE USP, RESET, STOP and RTE.
bool privileged(uint32_t op) {
    return op == 0x007C || op == 0x027C || op == 0x0A7C || (op & 0xFFC0) == 0x46C0 ||
           (op & 0xFFF0) == 0x4E60 || op == 0x4E70 || op == 0x4E72 || op == 0x4E73;
}

// ABCD, SBCD and NBCD; the masks leave the register and addressing fields free.
bool is_bcd(uint32_t op) {
    return (op & 0xF1F0) == 0xC100 || (op & 0xF1F0) == 0x8100 || (op & 0xFFC0) == 0x4800;
}

// Bit 8 is outside the mask, so DIVU (0x80C0) and DIVS (0x81C0) both match.
bool is_division(uint32_t op) { return (op & 0xF0C0) == 0x80C0; }
bool is_chk(uint32_t op) { return (op & 0xF1C0) == 0x4180; }

void append(std::string* why, const char* what, uint32_t expected, uint32_t got) {
    char line[96];
    std::snprintf(line, sizeof line, "%s expected %08X got %08X; ", what, expected, got);
    *why += line;
}

}  // namespace

vector_outcome check_vector(const m68k_vector& v, std::string* why) {
    why->clear();
    const vector_state& in = v.initial;
    const vector_state& out = v.final;
    // The recorded PC is two prefetched words ahead: with 0xC04 in the vector the instruction
    // starts at 0xC00. The opcode is looked up in the vector's own memory list and stays 0 if that
    // address is not there.
    uint32_t start = in.pc - 4;
    uint32_t opcode = 0;
    for (auto& [address, word] : in.ram)
        if ((address & 0xFFFFFE) == (start & 0xFFFFFE)) opcode = word;

    if (v.address_error) {
        *why = "address error";
        return vector_skip;
    }
    if (in.sr & 0x8000) {
        *why = "trace";
        return vector_skip;
    }
    if (!(in.sr & 0x2000) && privileged(opcode)) {
        *why = "privileged in user mode";
        return vector_skip;
    }

    // The skips above return before this point, so a skipped vector leaves memory and interpreter
    // untouched.
    for (auto& [address, word] : in.ram) test_memory::poke16(address, word);
    test_memory::log.clear();

    interp_set_reg(interp_reg_sr, in.sr);
    for (int i = 0; i < 8; ++i) interp_set_reg(interp_reg_d0 + i, in.d[i]);
    for (int i = 0; i < 7; ++i) interp_set_reg(interp_reg_a0 + i, in.a[i]);
    interp_set_reg(interp_reg_usp, in.usp);
    interp_set_reg(interp_reg_isp, in.ssp);
    interp_set_reg(interp_reg_pc, start);
    interp_clear_stopped();
    interp_set_irq(0);
    interp_execute(1);

    bool trapped = false;
    std::set<uint32_t> written;
    for (const bus_access& a : test_memory::log) {
        // Address 0x18 is exception vector 6, the one CHK takes, so reading it shows that the trap
        // was taken.
        if (a.kind == bus_read && a.address == 0x18) trapped = true;
        if (a.kind == bus_write) {
            // Reduced to the word's address, as the vector lists memory by words: a byte written
            // at 0x1001 counts as 0x1000.
            written.insert(a.address & 0xFFFFFE);
        }
    }

    for (int i = 0; i < 8; ++i) {
        uint32_t got = interp_get_reg(nullptr, interp_reg_d0 + i);
        static const char* const names[8] = {"D0", "D1", "D2", "D3", "D4", "D5", "D6", "D7"};
        if (got != out.d[i]) append(why, names[i], out.d[i], got);
    }
    for (int i = 0; i < 7; ++i) {
        uint32_t got = interp_get_reg(nullptr, interp_reg_a0 + i);
        static const char* const names[7] = {"A0", "A1", "A2", "A3", "A4", "A5", "A6"};
        if (got != out.a[i]) append(why, names[i], out.a[i], got);
    }
    uint32_t usp = interp_get_reg(nullptr, interp_reg_usp);
    uint32_t ssp = interp_get_reg(nullptr, interp_reg_isp);
    if (usp != out.usp) append(why, "USP", out.usp, usp);
    if (ssp != out.ssp) append(why, "SSP", out.ssp, ssp);
    uint32_t pc = interp_get_reg(nullptr, interp_reg_pc);
    // A stopped 68000 has not fetched ahead: its PC is the next instruction.
    uint32_t expected_pc = opcode == 0x4E72 ? out.pc : out.pc - 4;
    if ((pc & 0xFFFFFF) != (expected_pc & 0xFFFFFF)) append(why, "PC", expected_pc, pc);

    // Flags this machine defines where the 68000 does not are not compared.
    uint32_t sr_mask = 0xA71F;
    if (is_division(opcode) && (out.sr & 2)) sr_mask &= ~0x0Du;  // N Z C after overflow
    if (is_bcd(opcode)) sr_mask &= ~0x0Au;                       // N V
    if (is_chk(opcode) && !trapped) sr_mask &= ~0x08u;           // N
    uint32_t sr = interp_get_reg(nullptr, interp_reg_sr);
    if ((sr & sr_mask) != (out.sr & sr_mask)) append(why, "SR", out.sr, sr);

    std::set<uint32_t> listed;
    for (auto& [address, word] : out.ram) {
        listed.insert(address & 0xFFFFFE);
        uint32_t got = test_memory::peek16(address);
        if (got != word) {
            char line[64];
            std::snprintf(line, sizeof line, "word at %06X expected %04X got %04X; ", address, word,
                          got);
            *why += line;
        }
    }
    // Catches writes that the comparison above cannot see, because it looks only at addresses in
    // the final list.
    for (uint32_t address : written)
        if (!listed.count(address)) {
            char line[48];
            std::snprintf(line, sizeof line, "unlisted write at %06X; ", address);
            *why += line;
        }

    // Leave the memory zero again for the next vector.
    for (auto& [address, word] : in.ram) test_memory::poke16(address, 0);
    for (auto& [address, word] : out.ram) test_memory::poke16(address, 0);
    // The written set is needed besides the two lists, as a failing run may have changed words
    // that neither names.
    for (uint32_t address : written) test_memory::poke16(address, 0);
    test_memory::log.clear();

    // Each mismatch appends to *why, so an empty string is the verdict for a pass.
    return why->empty() ? vector_pass : vector_fail;
}
