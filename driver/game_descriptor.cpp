// The cartridge this program runs.
#include "driver/rom_loader.h"

extern const game_descriptor varnock_descriptor = {
    "varnock",
    "Varnock",
    0x200000,
    {
        // The file's second megabyte is the image's first.
        {"417-p1.p1", 0x100000, 0x000000, 0x100000, 1},
        {"417-p1.p1", 0x000000, 0x100000, 0x100000, 1},
    },
    0x1000000,
    {"417-c1.c1", "417-c2.c2", "417-c3.c3", "417-c4.c4"},
    "417-s1.s1",
    "417-m1.m1",
    {"417-v1.v1", "417-v2.v2"},
    0,
};
