// Functions shared between the chip's engines; not part of its interface.
#pragma once

#include "lib/ym2610/ym2610.h"

void fm_build_tables();
void fm_reset(ym2610_chip* chip);
void fm_write(ym2610_chip* chip, uint32_t part, uint8_t reg, uint8_t value);
// Steps FM once a sample and adds the channels' output to left and right
// (data[0] and data[1]) of each.
void fm_generate(ym2610_chip* chip, ym2610_output* output, uint32_t count);
void fm_key_special_channel(ym2610_chip* chip, bool on);

void ssg_build_tables();
void ssg_reset(ym2610_chip* chip);
void ssg_write(ym2610_chip* chip, uint8_t reg, uint8_t value);
// Runs the SSG for each output sample and stores its output in data[2].
void ssg_generate(ym2610_chip* chip, ym2610_output* output, uint32_t count);

void adpcm_build_tables();
void adpcm_reset(ym2610_chip* chip);
void adpcm_a_write(ym2610_chip* chip, uint8_t reg, uint8_t value);
void adpcm_b_write(ym2610_chip* chip, uint8_t reg, uint8_t value);
// Steps both ADPCM units once a sample and adds their output to left and
// right of each.
void adpcm_generate(ym2610_chip* chip, ym2610_output* output, uint32_t count);
void adpcm_set_end_flag(ym2610_chip* chip, uint8_t bit);
