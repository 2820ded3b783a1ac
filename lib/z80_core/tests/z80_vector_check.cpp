/*
 * Loads JSON files of single-instruction test vectors and runs each through the Z80 core. A small
 * recursive reader turns a file into a tree of values; for each entry of the root array the
 * machine is cleared, the initial registers and RAM are loaded, one instruction is stepped, and
 * the end state is compared with the expected one. Differences come back as text, and an empty
 * text means a pass. One table of register accessors serves both loading and comparing, so a
 * register added there is covered on both sides. The machine is shared by the tests of a file,
 * which therefore have to run one after another.
 */
#include "lib/z80_core/tests/z80_vector_check.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>

#include "lib/z80_core/z80_core.h"

namespace {

// ---- a small JSON reader: enough for these files (objects, arrays,
// numbers, strings, null, true, false).

struct json_value {
    enum kind_t { null_k, number_k, string_k, array_k, object_k, bool_k } kind = null_k;
    double number = 0;
    std::string text;
    std::vector<json_value> items;
    std::vector<std::pair<std::string, json_value>> fields;

    // Searches in file order, so the first of two equal keys wins. Returns null for a missing key;
    // the pointer stays valid only as long as the tree is not changed.
    const json_value* find(const char* key) const {
        for (const auto& f : fields)
            if (f.first == key) return &f.second;
        return nullptr;
    }
};

// A cursor over text it does not own. Once ok is false it stays false, and the values returned may
// be incomplete, so the caller has to check ok after the outermost read_value.
struct json_reader {
    const char* p;
    const char* end;
    bool ok = true;

    void skip_space() {
        while (p < end && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t')) ++p;
    }
    // Skips white space and then consumes c. A mismatch marks the whole parse as failed, so
    // optional characters such as commas are tested by hand instead.
    bool expect(char c) {
        skip_space();
        if (p < end && *p == c) {
            ++p;
            return true;
        }
        ok = false;
        return false;
    }
    std::string read_string() {
        std::string s;
        if (!expect('"')) return s;
        while (p < end && *p != '"') {
            // Drops the backslash and keeps the next character as it is: \" gives a quote, but \n
            // gives the letter n. Skipping it here also stops an escaped quote from ending the
            // string.
            if (*p == '\\' && p + 1 < end) ++p;
            s.push_back(*p++);
        }
        if (p >= end) ok = false;
        else ++p;
        return s;
    }
    // Calls itself for nested values and leaves p just behind the value. A comma before a closing
    // bracket is rejected: the loop goes round again and finds neither a key nor a value there.
    json_value read_value() {
        json_value v;
        skip_space();
        if (p >= end) {
            ok = false;
            return v;
        }
        char c = *p;
        if (c == '{') {
            ++p;
            v.kind = json_value::object_k;
            skip_space();
            if (p < end && *p == '}') {
                ++p;
                return v;
            }
            while (ok) {
                std::string key = read_string();
                if (!expect(':')) break;
                v.fields.emplace_back(std::move(key), read_value());
                skip_space();
                if (p < end && *p == ',') {
                    ++p;
                    continue;
                }
                expect('}');
                break;
            }
        } else if (c == '[') {
            ++p;
            v.kind = json_value::array_k;
            skip_space();
            if (p < end && *p == ']') {
                ++p;
                return v;
            }
            while (ok) {
                v.items.push_back(read_value());
                skip_space();
                if (p < end && *p == ',') {
                    ++p;
                    continue;
                }
                expect(']');
                break;
            }
        } else if (c == '"') {
            v.kind = json_value::string_k;
            v.text = read_string();
        } else if (c == 'n' && end - p >= 4 && std::memcmp(p, "null", 4) == 0) {
            p += 4;
        } else if (c == 't' && end - p >= 4 && std::memcmp(p, "true", 4) == 0) {
            p += 4;
            v.kind = json_value::bool_k;
            v.number = 1;
        } else if (c == 'f' && end - p >= 5 && std::memcmp(p, "false", 5) == 0) {
            p += 5;
            v.kind = json_value::bool_k;
        } else {
            char* stop = nullptr;
            // strtod knows nothing of end. It stops in time because the text comes from a
            // std::string, whose data is followed by a null character. If nothing was converted,
            // stop equals p and the parse fails.
            v.number = std::strtod(p, &stop);
            if (stop == p) ok = false;
            v.kind = json_value::number_k;
            p = stop;
        }
        return v;
    }
};

// Appends to out, and opens in binary mode so that the bytes arrive unconverted. fread returns 0
// both at the end and on an error, so ferror tells them apart, and must be asked before fclose
// ends the stream.
bool read_file(const std::string& path, std::string& out) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    bool good = !std::ferror(f);
    std::fclose(f);
    return good;
}

// ---- the machine around the interpreter while a vector runs

struct port_access {
    uint8_t port;  // low byte of the port address
    uint8_t value;
};

// RAM and port traffic for one test. run_test clears every member first, so one object can be used
// again for the next test.
struct vector_machine {
    uint8_t memory[65536];
    std::vector<uint8_t> port_reads;  // bytes to hand to IN, in order
    size_t next_read = 0;
    std::vector<port_access> port_writes;
};

uint8_t machine_read(void* user, uint16_t a) {
    return static_cast<vector_machine*>(user)->memory[a];
}
void machine_write(void* user, uint16_t a, uint8_t v) {
    static_cast<vector_machine*>(user)->memory[a] = v;
}
// Hands out the recorded bytes in order and ignores which port is asked for. Once the list is used
// up, reads give FFh.
uint8_t machine_in(z80_state* z, uint8_t) {
    auto* m = static_cast<vector_machine*>(z->user);
    return m->next_read < m->port_reads.size() ? m->port_reads[m->next_read++] : 0xFF;
}
void machine_out(z80_state* z, uint8_t port, uint8_t v) {
    static_cast<vector_machine*>(z->user)->port_writes.push_back({port, v});
}

// A missing key counts as 0, so a register that the initial state does not name starts at 0.
int number_of(const json_value& obj, const char* key) {
    const json_value* v = obj.find(key);
    return v ? int(v->number) : 0;
}

// Ties a key in the vector files to a member of z80_state. The lambdas in the table capture
// nothing, which is what lets them convert to plain function pointers.
struct reg_field {
    const char* name;
    int (*get)(const z80_state&);
    void (*set)(z80_state&, int);
};

#define Z80_FIELD8(n, member)                                  \
    {                                                          \
        n, [](const z80_state& s) { return int(s.member); },   \
            [](z80_state& s, int v) { s.member = uint8_t(v); } \
    }
// A register pair that the files store as one number: 1234h sets hi to 12h and lo to 34h, and get
// joins them again.
#define Z80_PAIR(n, hi, lo)                                                                    \
    {                                                                                          \
        n, [](const z80_state& s) { return int(s.hi << 8 | s.lo); }, [](z80_state& s, int v) { \
            s.hi = uint8_t(v >> 8);                                                            \
            s.lo = uint8_t(v);                                                                 \
        }                                                                                      \
    }

// Everything compared after the instruction. Flag bits 3 and 5 are compared
// in full: the core models the address latch (wz) and the flag-write
// memory (q), and "p" (the last instruction was LD A,I or LD A,R).
const reg_field fields[] = {
    {"pc", [](const z80_state& s) { return int(s.pc); },
     [](z80_state& s, int v) { s.pc = uint16_t(v); }},
    {"sp", [](const z80_state& s) { return int(s.sp); },
     [](z80_state& s, int v) { s.sp = uint16_t(v); }},
    {"wz", [](const z80_state& s) { return int(s.wz); },
     [](z80_state& s, int v) { s.wz = uint16_t(v); }},
    Z80_FIELD8("a", a),
    Z80_FIELD8("f", f),
    Z80_FIELD8("b", b),
    Z80_FIELD8("c", c),
    Z80_FIELD8("d", d),
    Z80_FIELD8("e", e),
    Z80_FIELD8("h", h),
    Z80_FIELD8("l", l),
    Z80_FIELD8("i", i),
    Z80_FIELD8("r", r),
    Z80_PAIR("ix", ixh, ixl),
    Z80_PAIR("iy", iyh, iyl),
    Z80_PAIR("af_", a_alt, f_alt),
    Z80_PAIR("bc_", b_alt, c_alt),
    Z80_PAIR("de_", d_alt, e_alt),
    Z80_PAIR("hl_", h_alt, l_alt),
    Z80_FIELD8("im", im),
    Z80_FIELD8("iff1", iff1),
    Z80_FIELD8("iff2", iff2),
    Z80_FIELD8("ei", after_ei),
    Z80_FIELD8("p", after_ld_a_ir),
    Z80_FIELD8("q", q),
};

// Runs one test; returns an empty string when it passes, else what differs.
std::string run_test(const json_value& test, vector_machine& m) {
    const json_value* initial = test.find("initial");
    const json_value* final_state = test.find("final");
    const json_value* cycles = test.find("cycles");
    if (!initial || !final_state || !cycles) return "malformed test";

    // Leftovers from the previous test would otherwise look like stray RAM contents or port
    // writes.
    std::memset(m.memory, 0, sizeof m.memory);
    m.port_reads.clear();
    m.next_read = 0;
    m.port_writes.clear();
    std::vector<port_access> expected_writes;
    if (const json_value* ports = test.find("ports")) {
        for (const auto& e : ports->items) {
            // Each entry is address, value, direction. Reads become input for the instruction, and
            // the rest become the writes expected from it, with the address cut to its low byte
            // because that is all the port callback receives.
            if (e.items.size() < 3) continue;
            if (e.items[2].text == "r") m.port_reads.push_back(uint8_t(e.items[1].number));
            else
                expected_writes.push_back(
                    {uint8_t(int(e.items[0].number)), uint8_t(e.items[1].number)});
        }
    }

    z80_state z;
    // The reset has to come first: it clears the callbacks and the registers set below, and it
    // starts cycles at 0, which the T-state comparison relies on.
    z80_reset_state(&z);
    z.mem_read = machine_read;
    z.mem_write = machine_write;
    z.port_in = machine_in;
    z.port_out = machine_out;
    z.user = &m;
    for (const auto& f : fields) f.set(z, number_of(*initial, f.name));
    if (const json_value* ram = initial->find("ram"))
        for (const auto& e : ram->items)
            m.memory[int(e.items[0].number) & 0xFFFF] = uint8_t(e.items[1].number);

    z80_step_one(&z);

    std::string diff;
    char line[128];
    for (const auto& f : fields) {
        // A register that the final state does not name is not compared; without this check
        // number_of would make it an expected 0.
        if (!final_state->find(f.name)) continue;
        int want = number_of(*final_state, f.name);
        int got = f.get(z);
        if (want != got) {
            std::snprintf(line, sizeof line, " %s=%d(want %d)", f.name, got, want);
            diff += line;
        }
    }
    if (const json_value* ram = final_state->find("ram")) {
        for (const auto& e : ram->items) {
            int addr = int(e.items[0].number) & 0xFFFF;
            int want = int(e.items[1].number);
            if (m.memory[addr] != want) {
                std::snprintf(line, sizeof line, " ram[%04X]=%02X(want %02X)", addr, m.memory[addr],
                              want);
                diff += line;
            }
        }
    }
    // The cycles array holds one entry per T-state, so its length is the expected count.
    if (z.cycles != cycles->items.size()) {
        std::snprintf(line, sizeof line, " T=%llu(want %zu)",
                      static_cast<unsigned long long>(z.cycles), cycles->items.size());
        diff += line;
    }
    // The sizes are compared first, so the loop indexes both lists only when they are equally
    // long. Order counts as well as content.
    bool writes_match = m.port_writes.size() == expected_writes.size();
    for (size_t k = 0; writes_match && k < expected_writes.size(); ++k)
        writes_match = m.port_writes[k].port == expected_writes[k].port &&
                       m.port_writes[k].value == expected_writes[k].value;
    if (!writes_match) diff += " port writes differ";
    return diff;
}

}  // namespace

// Returns false only when the file cannot be read or parsed; failing tests still give true and are
// counted in result. The counts add up over calls, so one result can collect several files.
bool z80_check_vector_file(const std::string& path, z80_vector_result& result, std::string& error) {
    std::string text;
    if (!read_file(path, text)) {
        error = "cannot read " + path;
        return false;
    }
    // The reader points into text, which must stay unchanged while it parses. The tree holds its
    // own copies of the strings.
    json_reader reader{text.data(), text.data() + text.size()};
    json_value root = reader.read_value();
    if (!reader.ok || root.kind != json_value::array_k) {
        error = "cannot parse " + path;
        return false;
    }
    auto m = std::make_unique<vector_machine>();
    int reported = 0;
    for (const auto& test : root.items) {
        std::string diff = run_test(test, *m);
        if (diff.empty()) {
            ++result.passed;
            continue;
        }
        ++result.failed;
        // Every failure is counted, but only the first three of a file are described: ten failures
        // add 10 to failed and three lines to failures.
        if (reported++ < 3) {
            const json_value* name = test.find("name");
            result.failures.push_back((name ? name->text : path) + ":" + diff);
        }
    }
    return true;
}

// Lists the .json files directly in dir, without going into subdirectories. With ec passed, a
// directory that cannot be opened gives an empty list instead of an exception.
std::vector<std::string> z80_vector_files(const std::string& dir) {
    std::vector<std::string> files;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        if (entry.is_regular_file() && entry.path().extension() == ".json")
            files.push_back(entry.path().string());
    }
    // Directory order is unspecified, so sorting keeps the order of reports the same from run to
    // run.
    std::sort(files.begin(), files.end());
    return files;
}
