/* The whole-machine benchmark's game program, started by the test
 * cartridge's start-up code: the translator benchmark's workload
 * (checksums, sorting, a byte-code interpreter loop, division) one round at
 * a time, and a sort that compares through function pointers, for ever. The
 * running checksum stays in work RAM. With button A held at start the
 * program waits in STOP instead (the idle run). Only the VBLANK handler
 * kicks the watchdog. */

#include "hw.h"

typedef long i32;

unsigned long bench_main(void);

#define ITEMS 256

typedef int (*compare_fn)(const void*, const void*);

static i32 items[ITEMS];
volatile u32 machine_result;

static int ascending(const void* a, const void* b) {
    i32 x = *(const i32*)a, y = *(const i32*)b;
    return x < y ? -1 : x > y;
}

static int descending(const void* a, const void* b) { return ascending(b, a); }

static int by_low_byte(const void* a, const void* b) {
    return (int)(*(const i32*)a & 0xFF) - (int)(*(const i32*)b & 0xFF);
}

/* Shell sort of longs through a comparison function. */
static void sort(i32* v, int n, compare_fn compare) {
    for (int gap = n / 2; gap > 0; gap /= 2)
        for (int i = gap; i < n; ++i) {
            i32 x = v[i];
            int j = i;
            while (j >= gap && compare(&v[j - gap], &x) > 0) {
                v[j] = v[j - gap];
                j -= gap;
            }
            v[j] = x;
        }
}

static u32 sorts(u32 seed) {
    static const compare_fn orders[] = {ascending, descending, by_low_byte};
    u32 sum = 0;
    for (int k = 0; k < 3; ++k) {
        for (int i = 0; i < ITEMS; ++i) {
            seed = seed * 1103515245u + 12345u;
            items[i] = (i32)(seed >> 4) - 0x4000000;
        }
        sort(items, ITEMS, orders[k]);
        for (int i = 0; i < ITEMS; i += 8) sum = (sum << 1 | sum >> 31) ^ (u32)items[i];
    }
    return sum;
}

void game_on_vblank(void) { WATCHDOG = 0; }

void game_on_timer(void) {}

void game_main(void) {
    IRQ_ACK = 7;
    if (!(P1_INPUT & 0x10))
        for (;;) __asm__ volatile("stop #0x2000");
    __asm__ volatile("move.w #0x2000,%%sr" ::: "memory");
    u32 result = 0;
    for (;;) {
        result += bench_main();
        result ^= sorts(result);
        machine_result = result;
    }
}
