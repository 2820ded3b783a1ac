/* Text output for the demos: a buffer of rows, copied to the fix layer
 * after each VBLANK. */
#include "text.h"

/* Keeps a RAM copy of the text screen and sends only changed rows to video memory. The put
   functions write characters and mark their row; next_frame sleeps until the interrupt has
   advanced ticks, then copies the marked rows. screen_init has to run first, as it clears the
   screen and lowers the interrupt mask that next_frame relies on. */
#define REG8(a) (*(volatile u8*)(a))
#define REG16(a) (*(volatile u16*)(a))
#define WATCHDOG REG8(0x300001)
#define VRAM_ADDR REG16(0x3C0000)
#define VRAM_DATA REG16(0x3C0002)
#define VRAM_MOD REG16(0x3C0004)
#define VIDEO_MODE REG16(0x3C0006)
#define IRQ_ACK REG16(0x3C000C)
#define PALETTE ((volatile u16*)0x400000)

#define COLS 38
#define ROWS 24
static char rows[ROWS][COLS];
static u8 dirty[ROWS];
static volatile u32 ticks;
static u32 woken;

void on_vblank(void) { ticks++; }

void screen_init(void) {
    static const u16 colours[] = {0x0000, 0x7FFF, 0x0000, 0x0F80};
    VIDEO_MODE = 0;
    for (int i = 0; i < 4; i++) PALETTE[i] = colours[i];
    PALETTE[4095] = 0x0115;
    VRAM_ADDR = 0x7000;
    VRAM_MOD = 1;
    for (int i = 0; i < 0x500; i++) VRAM_DATA = 0x20;
    for (int r = 0; r < ROWS; r++)
        for (int c = 0; c < COLS; c++) rows[r][c] = ' ';
    IRQ_ACK = 7;
    woken = ticks;
    __asm__ volatile("move.w #0x2000,%%sr" ::: "memory");
}

void put_text(int col, int row, const char* s) {
    char* p = &rows[row][col];
    while (*s && p < &rows[row][COLS]) *p++ = *s++;
    dirty[row] = 1;
}

void put_hex(int col, int row, u32 value, int digits) {
    char buf[9];
    /* digits may be 8 at most, to leave room for the terminator. Higher digits of value are cut
       off. */
    buf[digits] = 0;
    while (digits--) {
        buf[digits] = "0123456789ABCDEF"[value & 15];
        value >>= 4;
    }
    put_text(col, row, buf);
}

void put_dec(int col, int row, u32 value) {
    /* Right-aligned in ten columns, enough for 4294967295; col must not exceed 28. */
    char* first = &rows[row][col];
    char* p = first + 10;
    do {
        *--p = (char)('0' + value % 10);
        value /= 10;
    } while (value && p > first);
    while (p > first) *--p = ' ';
    dirty[row] = 1;
}

u32 next_frame(void) {
    while (ticks == woken) __asm__ volatile("stop #0x2000");
    for (int row = 0; row < ROWS; row++) {
        if (!dirty[row]) continue;
        dirty[row] = 0;
        /* The map runs down columns, so the next character in a row is 32 words on. The extra 32
           skips the first column. */
        VRAM_ADDR = (u16)(0x7000 + 32 + row);
        VRAM_MOD = 32;
        for (int col = 0; col < COLS; col++) VRAM_DATA = (u16)(u8)rows[row][col];
    }
    WATCHDOG = 0;
    u32 waited = ticks - woken;
    woken = ticks;
    return waited;
}
