/*
 * Turns 16-bit PCM into 4-bit ADPCM codes by tracking what the decoder will hold after each code.
 * For each sample both encoders try all 16 codes and keep the one that decodes nearest to the
 * target. That decoded value, not the input, carries over to the next sample, so errors are
 * corrected instead of adding up. The chosen code also sets the next step size.
 */
#include "testcart/host/adpcm.h"

#include <cstdlib>

namespace {

const int a_steps[49] = {
    16,  17,  19,  21,  23,  25,  28,  31,  34,  37,  41,   45,   50,   55,   60,   66,  73,
    80,  88,  97,  107, 118, 130, 143, 157, 173, 190, 209,  230,  253,  279,  307,  337, 371,
    408, 449, 494, 544, 598, 658, 724, 796, 876, 963, 1060, 1166, 1282, 1411, 1552,
};
const int a_index_shift[8] = {-1, -1, -1, -1, 2, 5, 7, 9};

const int b_scale[8] = {57, 57, 57, 57, 77, 102, 128, 153};

// Both formats pack two codes a byte, the earlier one high.
void put_code(std::vector<uint8_t>& out, size_t i, int code) {
    // i must rise by one from 0, since an odd i fills the low half of the byte pushed by the call
    // before. An odd total leaves the last low nibble 0.
    if (i % 2 == 0) out.push_back(uint8_t(code << 4));
    else out.back() |= uint8_t(code);
}

}  // namespace

std::vector<uint8_t> adpcm_a_encode(const std::vector<int16_t>& pcm) {
    std::vector<uint8_t> out;
    out.reserve((pcm.size() + 1) / 2);
    int acc = 0, index = 0;
    for (size_t i = 0; i < pcm.size(); i++) {
        int target = pcm[i] >> 4;  // 12-bit range
        int step = a_steps[index];
        // Pick the code whose decoded value lands closest, never leaving the
        // 12-bit range (the decoder would wrap there).
        int best = 0, best_error = 1 << 30, best_acc = acc;
        // At step 16, code 0 moves by 2 and code 7 by 30; bit 3 turns the move downward. On a tie
        // the lower code stays.
        for (int code = 0; code < 16; code++) {
            int delta = ((code & 7) * 2 + 1) * step / 8;
            int next = (code & 8) ? acc - delta : acc + delta;
            if (next < -2048 || next > 2047) continue;
            int error = std::abs(next - target);
            if (error < best_error) {
                best_error = error;
                best = code;
                best_acc = next;
            }
        }
        acc = best_acc;
        index += a_index_shift[best & 7];
        if (index < 0) index = 0;
        if (index > 48) index = 48;
        put_code(out, i, best);
    }
    return out;
}

std::vector<uint8_t> adpcm_b_encode(const std::vector<int16_t>& pcm) {
    std::vector<uint8_t> out;
    out.reserve((pcm.size() + 1) / 2);
    int acc = 0, step = 127;
    for (size_t i = 0; i < pcm.size(); i++) {
        int target = pcm[i];
        int best = 0, best_error = 1 << 30, best_acc = acc;
        for (int code = 0; code < 16; code++) {
            int delta = ((code & 7) * 2 + 1) * step / 8;
            int next = (code & 8) ? acc - delta : acc + delta;
            // Clamped, not skipped as in adpcm_a_encode, so each code stays a candidate.
            if (next < -32768) next = -32768;
            if (next > 32767) next = 32767;
            int error = std::abs(next - target);
            if (error < best_error) {
                best_error = error;
                best = code;
                best_acc = next;
            }
        }
        acc = best_acc;
        // The scale is in 64ths: from 127, code 7 gives 127 * 153 / 64 = 303, while code 0 gives
        // 113, which is raised back to 127.
        step = step * b_scale[best & 7] / 64;
        if (step < 127) step = 127;
        if (step > 24576) step = 24576;
        put_code(out, i, best);
    }
    return out;
}
