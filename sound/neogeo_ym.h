// The YM2610 as the sound board uses it: the chip behind its host interface,
// its ADPCM sample regions and the stereo mix.
#pragma once

#include <cstdint>

#include "core/machine.h"
#include "lib/ym2610/ym2610.h"

void ym_setup(const uint8_t* const* regions, const uint64_t* sizes, int32_t count);
void ym_reset();
void ym_write(int32_t port, uint8_t value);
uint8_t ym_read(int32_t port);
void ym_render(stereo_frame* out, uint64_t n);

// The chip's host: serves ADPCM-A and ADPCM-B sample bytes from the ADPCM
// ROMs laid end to end; every other hook keeps the interface's default, so
// the chip's own timers never expire.
class neogeo_ym : public ym2610_interface {
public:
    ~neogeo_ym() override = default;
    uint8_t on_external_read(uint32_t access_class, uint32_t address) override;

    ym2610_chip chip;
    const uint8_t* region_data[8];
    uint64_t region_size[8];
    int32_t region_count;
};

// The one instance; null until ym_setup creates it.
extern neogeo_ym* ym_instance;

// One value of the mix: FM and ADPCM left and right plus the SSG on both
// sides, each clamped to 16 bits.
stereo_frame ym_mix(int32_t fm_left, int32_t fm_right, int32_t ssg);
