// The YM2610 behind its host interface, and the mix into 16-bit stereo.
#include "sound/neogeo_ym.h"

#include <new>

neogeo_ym* ym_instance = nullptr;

// The regions form one address space: the loop takes off each region's size until the address
// falls inside one. With sizes 0x100 and 0x80, address 0x120 reads byte 0x20 of the second region,
// and from 0x180 on the result is 0.
uint8_t neogeo_ym::on_external_read(uint32_t access_class, uint32_t address) {
    if (access_class != ym2610_access_adpcm_a && access_class != ym2610_access_adpcm_b) return 0;
    uint64_t a = address;
    for (int32_t i = 0; i < region_count; i++) {
        if (a < region_size[i]) return region_data[i][a];
        a -= region_size[i];
    }
    return 0;
}

// Keeps the region pointers without copying the bytes, so the images must stay valid while the
// chip can read them. A second call reuses the instance, replaces the regions and resets the chip.
void ym_setup(const uint8_t* const* regions, const uint64_t* sizes, int32_t count) {
    if (!ym_instance) {
        // Without memory for the chip the sound side stays silent, as before
        // any set-up.
        neogeo_ym* ym = new (std::nothrow) neogeo_ym;
        if (!ym) return;
        ym2610_chip_init(&ym->chip, ym, 0x36);
        ym->region_count = 0;
        for (int i = 0; i < 8; i++) {
            ym->region_data[i] = nullptr;
            ym->region_size[i] = 0;
        }
        ym_instance = ym;
    }
    // The arrays hold 8 regions and further ones are dropped. After a later call with fewer
    // regions the old entries stay behind, but region_count keeps reads away from them.
    ym_instance->region_count = count <= 8 ? count : 8;
    for (int32_t i = 0; i < count && i < 8; i++) {
        ym_instance->region_data[i] = regions[i];
        ym_instance->region_size[i] = sizes[i];
    }
    ym_instance->chip.fidelity = 2;
    ym2610_chip_apply_fidelity(&ym_instance->chip);
    ym2610_chip_reset(&ym_instance->chip);
}

void ym_reset() {
    if (ym_instance) ym2610_chip_reset(&ym_instance->chip);
}

void ym_write(int32_t port, uint8_t value) {
    if (ym_instance) ym2610_chip_write(&ym_instance->chip, static_cast<uint32_t>(port), value);
}

uint8_t ym_read(int32_t port) {
    if (!ym_instance) return 0;
    return ym2610_chip_read(&ym_instance->chip, static_cast<uint32_t>(port));
}

static int16_t clamp16(int64_t v) {
    return static_cast<int16_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
}

// Summed in 64 bits: no pair of chip outputs can overflow before the clamp.
stereo_frame ym_mix(int32_t fm_left, int32_t fm_right, int32_t ssg) {
    return stereo_frame{clamp16(int64_t(fm_left) + ssg), clamp16(int64_t(fm_right) + ssg)};
}

// Fills n frames either way, with silence when there is no chip. The chip renders in blocks of at
// most 256: n = 600 runs as 256, 256 and 88.
void ym_render(stereo_frame* out, uint64_t n) {
    if (!ym_instance) {
        for (uint64_t j = 0; j < n; j++) out[j] = stereo_frame{0, 0};
        return;
    }
    ym2610_output block[256];
    while (n) {
        uint32_t count = n < 256 ? uint32_t(n) : 256;
        ym2610_chip_generate(&ym_instance->chip, block, count);
        for (uint32_t j = 0; j < count; j++)
            out[j] = ym_mix(block[j].data[0], block[j].data[1], block[j].data[2]);
        out += count;
        n -= count;
    }
}
