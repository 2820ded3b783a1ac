// Writes the ADPCM sample ROMs 417-v1.v1 (ADPCM-A percussion and a test
// tone) and 417-v2.v2 (an ADPCM-B instrument), all synthesized here, and an
// two assembler includes for the sound program: sample_map.inc with each
// sample's start and end in 256-byte units of the joined sample address
// space, and pitch_tables.inc.
//   testcart_vrom OUTDIR INCLUDEDIR
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "testcart/host/adpcm.h"

namespace {

constexpr double a_rate = 8000000.0 / 432.0;  // ADPCM-A playback rate
constexpr double b_rate = 22050.0;            // the ADPCM-B instrument's own rate
constexpr size_t v1_size = 0x100000;
constexpr size_t v2_size = 0x100000;
constexpr double pi = 3.14159265358979323846;

uint32_t noise_state = 0x1234567;
int noise()  // -32768..32767, deterministic
{
    noise_state = noise_state * 1103515245u + 12345u;
    return int((noise_state >> 8) & 0xFFFF) - 32768;
}

int16_t clip(double v) {
    if (v > 32767) return 32767;
    if (v < -32768) return -32768;
    return int16_t(std::lround(v));
}

std::vector<int16_t> kick() {
    std::vector<int16_t> s(size_t(a_rate * 0.25));
    double phase = 0;
    for (size_t i = 0; i < s.size(); i++) {
        double t = double(i) / a_rate;
        double f = 50.0 + 110.0 * std::exp(-t * 25.0);
        phase += 2 * pi * f / a_rate;
        s[i] = clip(22000.0 * std::exp(-t * 12.0) * std::sin(phase));
    }
    return s;
}

std::vector<int16_t> snare() {
    std::vector<int16_t> s(size_t(a_rate * 0.2));
    for (size_t i = 0; i < s.size(); i++) {
        double t = double(i) / a_rate;
        double tone = std::sin(2 * pi * 185.0 * t) * 9000.0 * std::exp(-t * 30.0);
        double hiss = noise() * 0.45 * std::exp(-t * 18.0);
        s[i] = clip(tone + hiss);
    }
    return s;
}

std::vector<int16_t> hat() {
    std::vector<int16_t> s(size_t(a_rate * 0.06));
    int previous = 0;
    for (size_t i = 0; i < s.size(); i++) {
        double t = double(i) / a_rate;
        int n = noise();
        s[i] = clip((n - previous) * 0.3 * std::exp(-t * 60.0));  // a crude high pass
        previous = n;
    }
    return s;
}

std::vector<int16_t> tom() {
    std::vector<int16_t> s(size_t(a_rate * 0.3));
    double phase = 0;
    for (size_t i = 0; i < s.size(); i++) {
        double t = double(i) / a_rate;
        phase += 2 * pi * (110.0 + 40.0 * std::exp(-t * 10.0)) / a_rate;
        s[i] = clip(18000.0 * std::exp(-t * 8.0) * std::sin(phase));
    }
    return s;
}

// A steady 1 kHz tone: easy to find in a recording.
std::vector<int16_t> beep() {
    std::vector<int16_t> s(size_t(a_rate * 0.15));
    for (size_t i = 0; i < s.size(); i++) {
        double t = double(i) / a_rate;
        double envelope = std::fmin(1.0, std::fmin(t * 200.0, (0.15 - t) * 200.0));
        s[i] = clip(16000.0 * envelope * std::sin(2 * pi * 1000.0 * t));
    }
    return s;
}

// The melody instrument: 440 Hz with a few harmonics and a slow decay.
std::vector<int16_t> instrument() {
    std::vector<int16_t> s(size_t(b_rate * 0.8));
    for (size_t i = 0; i < s.size(); i++) {
        double t = double(i) / b_rate;
        double w = std::sin(2 * pi * 440.0 * t) + 0.4 * std::sin(2 * pi * 880.0 * t) +
                   0.2 * std::sin(2 * pi * 1320.0 * t);
        double envelope = std::fmin(1.0, t * 400.0) * std::exp(-t * 2.5);
        s[i] = clip(14000.0 * envelope * w);
    }
    return s;
}

double note_hz(int midi) { return 440.0 * std::pow(2.0, (midi - 69) / 12.0); }

void add_word_table(std::string& inc, const char* label, const std::vector<long>& words) {
    inc += label;
    inc += ":";
    for (size_t i = 0; i < words.size(); i++) {
        inc += (i % 8 == 0) ? "\n        .dw " : ", ";
        inc += std::to_string(words[i]);
    }
    inc += "\n";
}

// Pitch tables of the sound program, by MIDI note number:
// FM F-numbers of one octave (C to B) for block 4, where
// F = fnum x 55555 x 2^(block - 1) / 2^20; SSG tone periods
// (2 MHz / 16 / f) for notes 24-95; ADPCM-B delta-N for notes 45-93,
// the instrument sounding 440 Hz at the delta-N of its own rate.
std::string pitch_tables() {
    std::string inc;
    std::vector<long> fm, ssg, delta;
    for (int n = 60; n < 72; n++)
        fm.push_back(std::lround(note_hz(n) * 1048576.0 / (55555.0 * 8.0)));
    for (int n = 24; n < 96; n++) ssg.push_back(std::lround(125000.0 / note_hz(n)));
    double own = b_rate / 55555.0 * 65536.0;
    for (int n = 45; n < 94; n++)
        delta.push_back(std::min(65535L, std::lround(own * note_hz(n) / 440.0)));
    inc += "; Pitch tables (generated).\n";
    add_word_table(inc, "fm_fnum_table", fm);
    add_word_table(inc, "ssg_period_table", ssg);
    add_word_table(inc, "delta_n_table", delta);
    return inc;
}

struct placed {
    const char* name;
    uint32_t start, end;  // 256-byte units, end inclusive
};

// Appends an encoded sample at the next 256-byte boundary of the region;
// the tail of its last block is filled with codes that barely move.
bool place(std::vector<uint8_t>& region, size_t& used, uint32_t region_base,
           const std::vector<uint8_t>& data, const char* name, std::vector<placed>& map) {
    size_t blocks = (data.size() + 255) / 256;
    if (used + blocks * 256 > region.size()) return false;
    for (size_t i = 0; i < blocks * 256; i++) region[used + i] = i < data.size() ? data[i] : 0x08;
    uint32_t start = uint32_t((region_base + used) >> 8);
    map.push_back({name, start, start + uint32_t(blocks) - 1});
    used += blocks * 256;
    return true;
}

bool write_file(const std::string& path, const void* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    bool ok = f && std::fwrite(data, 1, size, f) == size;
    if (f) ok = std::fclose(f) == 0 && ok;
    if (!ok) std::fprintf(stderr, "error: cannot write %s\n", path.c_str());
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: testcart_vrom OUTDIR INCLUDEDIR\n");
        return 2;
    }
    std::string dir = argv[1];
    std::vector<uint8_t> v1(v1_size, 0x08), v2(v2_size, 0x08);
    std::vector<placed> map;
    size_t used1 = 0, used2 = 0;
    bool ok =
        place(v1, used1, 0, adpcm_a_encode(kick()), "SMP_KICK", map) &&
        place(v1, used1, 0, adpcm_a_encode(snare()), "SMP_SNARE", map) &&
        place(v1, used1, 0, adpcm_a_encode(hat()), "SMP_HAT", map) &&
        place(v1, used1, 0, adpcm_a_encode(tom()), "SMP_TOM", map) &&
        place(v1, used1, 0, adpcm_a_encode(beep()), "SMP_BEEP", map) &&
        place(v2, used2, uint32_t(v1_size), adpcm_b_encode(instrument()), "SMP_INSTRUMENT", map);
    if (!ok) {
        std::fprintf(stderr, "error: the samples do not fit the sample ROMs\n");
        return 1;
    }
    if (!write_file(dir + "/417-v1.v1", v1.data(), v1.size())) return 1;
    if (!write_file(dir + "/417-v2.v2", v2.data(), v2.size())) return 1;

    std::string inc = "; Sample addresses in 256-byte units (generated).\n";
    char line[128];
    for (const placed& p : map) {
        std::snprintf(line, sizeof line, "%s_START = 0x%04X\n%s_END = 0x%04X\n", p.name, p.start,
                      p.name, p.end);
        inc += line;
    }
    std::string tables = pitch_tables();
    std::string inc_dir = argv[2];
    if (!write_file(inc_dir + "/sample_map.inc", inc.data(), inc.size())) return 1;
    return write_file(inc_dir + "/pitch_tables.inc", tables.data(), tables.size()) ? 0 : 1;
}
