// A host for the chip with sample memory, register helpers and the signal
// measurements the chip tests share.
#pragma once

#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

#include "lib/ym2610/ym2610.h"

constexpr double ym_sample_rate = 8000000.0 / 144.0;

// Serves ADPCM bytes from one memory per access class and records what was
// asked for and what the chip told it.
class test_host : public ym2610_interface {
public:
    std::vector<uint8_t> memory[4];
    uint32_t lowest[4] = {~0u, ~0u, ~0u, ~0u};
    uint32_t highest[4] = {0, 0, 0, 0};
    uint64_t reads[4] = {0, 0, 0, 0};
    std::vector<std::pair<uint32_t, int32_t>> timer_requests;
    std::vector<bool> irq_changes;

    uint8_t on_external_read(uint32_t access_class, uint32_t address) override {
        uint32_t k = access_class & 3;
        reads[k]++;
        lowest[k] = address < lowest[k] ? address : lowest[k];
        highest[k] = address > highest[k] ? address : highest[k];
        return address < memory[k].size() ? memory[k][address] : 0;
    }
    void on_timer_request(uint32_t timer, int32_t duration) override {
        timer_requests.emplace_back(timer, duration);
    }
    void on_irq_change(bool asserted) override { irq_changes.push_back(asserted); }
};

struct test_chip {
    test_host host;
    ym2610_chip chip;

    test_chip() {
        ym2610_chip_init(&chip, &host, 0x36);
        chip.fidelity = 2;
        ym2610_chip_apply_fidelity(&chip);
        ym2610_chip_reset(&chip);
    }
    void write(uint32_t part, uint8_t reg, uint8_t value) {
        ym2610_chip_write(&chip, part * 2, reg);
        ym2610_chip_write(&chip, part * 2 + 1, value);
    }
    uint8_t read(uint32_t port) { return ym2610_chip_read(&chip, port); }
    // Output number `which` (0 left, 1 right, 2 SSG) of n samples.
    std::vector<double> render(size_t n, int which) {
        std::vector<double> v(n);
        for (size_t i = 0; i < n; i++) {
            ym2610_output o;
            ym2610_chip_generate(&chip, &o, 1);
            v[i] = o.data[which];
        }
        return v;
    }
    std::vector<ym2610_output> render_all(size_t n) {
        std::vector<ym2610_output> v(n);
        ym2610_chip_generate(&chip, v.data(), static_cast<uint32_t>(n));
        return v;
    }

    // FM channel index 0..5 to (part, offset within the part, 0x28 code).
    static uint32_t part_of(uint32_t ch) { return ch / 3; }
    static uint8_t offset_of(uint32_t ch) { return static_cast<uint8_t>(ch % 3); }
    static uint8_t key_code_of(uint32_t ch) { return static_cast<uint8_t>((ch / 3) * 4 + ch % 3); }

    // Operator slot 0..3 (S1, S2, S3, S4) to its register offset.
    static uint8_t slot_offset(uint32_t op) {
        static const uint8_t offsets[4] = {0, 8, 4, 12};
        return offsets[op];
    }
    void op_write(uint32_t ch, uint32_t op, uint8_t base, uint8_t value) {
        write(part_of(ch), static_cast<uint8_t>(base + slot_offset(op) + offset_of(ch)), value);
    }
    void frequency(uint32_t ch, uint32_t fnum, uint32_t block) {
        write(part_of(ch), static_cast<uint8_t>(0xA4 + offset_of(ch)),
              static_cast<uint8_t>((block << 3) | (fnum >> 8)));
        write(part_of(ch), static_cast<uint8_t>(0xA0 + offset_of(ch)),
              static_cast<uint8_t>(fnum & 0xFF));
    }
    // A channel playing only the given operators, each a plain sine at full
    // level with instant attack and no decay; algorithm 7 unless told.
    void simple_voice(uint32_t ch, uint32_t fnum, uint32_t block, uint8_t multiple = 1,
                      uint8_t algorithm = 7) {
        for (uint32_t op = 0; op < 4; op++) {
            op_write(ch, op, 0x30, multiple);
            op_write(ch, op, 0x40, 0);
            op_write(ch, op, 0x50, 0x1F);
            op_write(ch, op, 0x60, 0);
            op_write(ch, op, 0x70, 0);
            op_write(ch, op, 0x80, 0x0F);
            op_write(ch, op, 0x90, 0);
        }
        write(part_of(ch), static_cast<uint8_t>(0xB0 + offset_of(ch)), algorithm);
        write(part_of(ch), static_cast<uint8_t>(0xB4 + offset_of(ch)), 0xC0);
        frequency(ch, fnum, block);
    }
    void key(uint32_t ch, uint8_t op_bits) {
        write(0, 0x28, static_cast<uint8_t>((op_bits << 4) | key_code_of(ch)));
    }
};

// In-place radix-2 FFT; the size must be a power of two.
inline void fft(std::vector<std::complex<double>>& a) {
    size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; i++) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        double angle = -2 * M_PI / static_cast<double>(len);
        std::complex<double> wl(std::cos(angle), std::sin(angle));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> w(1);
            for (size_t k = 0; k < len / 2; k++) {
                auto u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                w *= wl;
            }
        }
    }
}

// Magnitude spectrum of the signal's first power-of-two samples, mean
// removed, Hann window.
inline std::vector<double> spectrum(const std::vector<double>& signal) {
    size_t n = 1;
    while (n * 2 <= signal.size()) n *= 2;
    double mean = 0;
    for (size_t i = 0; i < n; i++) mean += signal[i];
    mean /= static_cast<double>(n);
    std::vector<std::complex<double>> a(n);
    for (size_t i = 0; i < n; i++) {
        double w = 0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(i) / static_cast<double>(n));
        a[i] = (signal[i] - mean) * w;
    }
    fft(a);
    std::vector<double> m(n / 2);
    for (size_t i = 0; i < n / 2; i++) m[i] = std::abs(a[i]);
    return m;
}

// The frequency of the strongest spectral peak, refined between bins by a
// parabola through the log magnitudes.
inline double dominant_frequency(const std::vector<double>& signal, double rate = ym_sample_rate) {
    std::vector<double> m = spectrum(signal);
    size_t best = 1;
    for (size_t i = 2; i + 1 < m.size(); i++)
        if (m[i] > m[best]) best = i;
    double a = std::log(m[best - 1] + 1e-9), b = std::log(m[best] + 1e-9),
           c = std::log(m[best + 1] + 1e-9);
    double offset = 0.5 * (a - c) / (a - 2 * b + c);
    return (static_cast<double>(best) + offset) * rate / static_cast<double>(m.size() * 2);
}

// Largest magnitude over the last `window` samples at each sample.
inline std::vector<double> envelope_of(const std::vector<double>& signal, size_t window) {
    std::vector<double> e(signal.size());
    for (size_t i = 0; i < signal.size(); i++) {
        double peak = 0;
        for (size_t j = i >= window ? i - window + 1 : 0; j <= i; j++)
            peak = std::max(peak, std::fabs(signal[j]));
        e[i] = peak;
    }
    return e;
}
