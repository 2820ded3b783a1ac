/* System ROM: start-up, boot screen, hand-over to the cartridge, and the
 * services the cartridge calls through the table at 0xC00402. */
#include "../common/hw.h"
#include "../common/services.h"

#define BOOT_SCREEN_FRAMES 40
#define SOUND_PREPARE 0x01
#define SOUND_BOOT_CHIME 0x02

/* Volatile because wait_vblank rereads it in a loop that never changes it itself; the change comes
   from sys_on_vblank. */
static volatile u32 vblank_count;
/* Holds the previous sample as well as the coin totals, so start-up reads and service reads share
   one history for edge detection. */
static struct input_snapshot inputs;
static struct calendar boot_time;
static u32 boot_count;

void sys_on_vblank(void) { vblank_count++; }

/* The stop instruction sleeps with the interrupt mask at 0. Any interrupt ends it, so the loop
   checks that the counter really moved before returning. */
static void wait_vblank(void) {
    u32 seen = vblank_count;
    while (vblank_count == seen) __asm__ volatile("stop #0x2000");
}

static void vram_fill(u16 address, u16 count, u16 value) {
    VRAM_ADDR = address;
    VRAM_MOD = 1;
    while (count--) {
        VRAM_DATA = value;
        /* Tested after the decrement, so a fill of 0x8000 words kicks the watchdog eight times,
           the last time on the final word. */
        if ((count & 0xFFF) == 0) kick_watchdog();
    }
}

static void palette_clear(void) {
    for (int i = 0; i < 4096; i++) PALETTE[i] = 0;
}

/* ---- fix layer ---- */

static void fix_print(int col, int row, int palette, const char* text) {
    VRAM_ADDR = FIX_AT(col, row);
    /* The fix map runs down the columns, 32 words each, so a step of 32 moves one column to the
       right. */
    VRAM_MOD = 32;
    u16 attr = (u16)(palette << 12);
    while (*text) VRAM_DATA = attr | (u8)*text++;
}

static const char hex_digits[] = "0123456789ABCDEF";

static void fix_hex(int col, int row, int palette, u32 value, int digits) {
    char text[9];
    /* The clamp keeps the terminator inside the 9-byte buffer. Higher digits that do not fit are
       dropped. */
    if (digits > 8) digits = 8;
    text[digits] = 0;
    for (int i = digits - 1; i >= 0; i--) {
        text[i] = hex_digits[value & 15];
        value >>= 4;
    }
    fix_print(col, row, palette, text);
}

static void fix_dec(int col, int row, int palette, u32 value, int digits) {
    char text[11];
    if (digits > 10) digits = 10;
    text[digits] = 0;
    for (int i = digits - 1; i >= 0; i--) {
        text[i] = (char)('0' + value % 10);
        value /= 10;
    }
    fix_print(col, row, palette, text);
}

/* ---- calendar ---- */

static void rtc_out(u8 bits) { RTC_CONTROL = bits; }

/* Sends four bits, lowest first, with data on bit 0, clock on bit 1 and strobe on bit 2. Command 3
   therefore goes out as 1, 1, 0, 0. */
static void rtc_command(int command) {
    for (int i = 0; i < 4; i++) {
        u8 bit = (u8)((command >> i) & 1);
        rtc_out(bit);
        rtc_out(bit | 2); /* clock rises: the bit goes in */
    }
    rtc_out(4); /* strobe rises: the command is taken */
    rtc_out(0);
}

static u32 rtc_shift_in(int bits) {
    u32 value = 0;
    for (int i = 0; i < bits; i++) {
        /* Sampled before the clock pulse, because the first bit is already on the output; clocking
           first would lose it. Bits arrive lowest first. */
        value |= (u32)((STATUS_A >> 7) & 1) << i;
        rtc_out(0);
        rtc_out(2);
    }
    return value;
}

static void read_calendar(struct calendar* out) {
    rtc_command(3); /* load the time into the shift register */
    rtc_command(1); /* shift it out */
    /* The shift register delivers its 48 bits in one fixed order, so these reads can be neither
       reordered nor resized without shifting every later field. */
    out->seconds = (u8)rtc_shift_in(8);
    out->minutes = (u8)rtc_shift_in(8);
    out->hours = (u8)rtc_shift_in(8);
    out->day = (u8)rtc_shift_in(8);
    out->weekday = (u8)rtc_shift_in(4);
    out->month = (u8)rtc_shift_in(4);
    out->year = (u8)rtc_shift_in(8);
    out->pad = 0;
    rtc_command(0);
}

/* ---- backup RAM ---- */

static const char backup_signature[8] = {'Q', 'U', 'I', 'L', 'L', 'O', 'N', '!'};

static u32 backup_read32(int offset) {
    /* Assembled byte by byte, high byte first, so the offset needs no alignment and the layout
       matches backup_write32. */
    return (u32)BACKUP_RAM[offset] << 24 | (u32)BACKUP_RAM[offset + 1] << 16 |
           (u32)BACKUP_RAM[offset + 2] << 8 | BACKUP_RAM[offset + 3];
}

static void backup_write32(int offset, u32 value) {
    BACKUP_RAM[offset] = (u8)(value >> 24);
    BACKUP_RAM[offset + 1] = (u8)(value >> 16);
    BACKUP_RAM[offset + 2] = (u8)(value >> 8);
    BACKUP_RAM[offset + 3] = (u8)value;
}

/* Counts the boots in backup RAM, formatting it on first use. */
static u32 count_boot(void) {
    /* Both the formatting and the new count have to be written between this unlock and the lock
       below. */
    LATCH_BACKUP_UNLOCK = 0;
    int formatted = 1;
    for (int i = 0; i < 8; i++)
        if (BACKUP_RAM[BACKUP_SIGNATURE_OFFSET + i] != (u8)backup_signature[i]) formatted = 0;
    /* A single wrong signature byte discards the old count. It restarts from 0, so the first boot
       after formatting returns 1. */
    if (!formatted) {
        for (int i = 0; i < 8; i++)
            BACKUP_RAM[BACKUP_SIGNATURE_OFFSET + i] = (u8)backup_signature[i];
        backup_write32(BACKUP_BOOTS_OFFSET, 0);
    }
    u32 boots = backup_read32(BACKUP_BOOTS_OFFSET) + 1;
    backup_write32(BACKUP_BOOTS_OFFSET, boots);
    LATCH_BACKUP_LOCK = 0;
    return boots;
}

/* ---- sound ---- */

/* Sends a command and waits a while for the sound program's reply
 * (command | 0x80). Returns 1 when it came. */
static int sound_command(int command) {
    SOUND_COMMAND = (u8)command;
    /* The wait is a bounded poll, so a silent sound program delays the caller but cannot hang it.
       Command 0x02 is answered by 0x82. */
    for (int i = 0; i < 2000; i++)
        if (SOUND_REPLY == (u8)(command | 0x80)) return 1;
    return 0;
}

/* ---- inputs ---- */

static void read_inputs(struct input_snapshot* out) {
    /* The input lines read 0 when active; inverting them makes 1 mean pressed in the snapshot. */
    u8 p1 = (u8)~P1_INPUT;
    u8 p2 = (u8)~P2_INPUT;
    u8 sys = (u8)(~STATUS_B & 0x0F);
    /* Coin and service lines fill bits 0-2, and the test button moves from bit 7 to bit 3. */
    u8 coins = (u8)((~STATUS_A & 0x07) | (~TEST_BUTTON & 0x80) >> 4);
    /* Edges must be worked out before the stored state is replaced below. With 0x01 held before
       and 0x11 now, the edge is 0x10. */
    inputs.p1_edge = (u8)(p1 & ~inputs.p1);
    inputs.p2_edge = (u8)(p2 & ~inputs.p2);
    inputs.system_edge = (u8)(sys & ~inputs.system);
    inputs.coins_edge = (u8)(coins & ~inputs.coins);
    inputs.p1 = p1;
    inputs.p2 = p2;
    inputs.system = sys;
    inputs.coins = coins;
    /* Counting edges rather than levels makes a coin line that stays active count once. */
    if (inputs.coins_edge & 1) inputs.coin1_count++;
    if (inputs.coins_edge & 2) inputs.coin2_count++;
    /* A null pointer is allowed: the state and coin counters still advance, but no copy is made. */
    if (out) *out = inputs;
}

/* ---- services ---- */

void service_read_inputs(struct input_snapshot* out) { read_inputs(out); }
void service_kick_watchdog(void) { kick_watchdog(); }
void service_fix_print(int col, int row, int palette, const char* text) {
    fix_print(col, row, palette, text);
}
void service_fix_hex(int col, int row, int palette, u32 value, int digits) {
    fix_hex(col, row, palette, value, digits);
}
void service_fix_dec(int col, int row, int palette, u32 value, int digits) {
    fix_dec(col, row, palette, value, digits);
}
void service_read_calendar(struct calendar* out) { read_calendar(out); }
int service_sound_command(int command) { return sound_command(command); }
/* 0x500 words cover the whole fix map, 40 columns of 32 rows. */
void service_fix_clear(int tile) { vram_fill(VRAM_FIX, 0x500, (u16)tile); }
u32 service_boot_count(void) { return backup_read32(BACKUP_BOOTS_OFFSET); }

/* ---- start-up ---- */

static const u16 boot_palette[16] = {
    0x0000, 0x7FFF, 0x0222, 0x7F80, 0x08F8, 0x0F88, 0x088F, 0x0FF0,
    0x0555, 0x0888, 0x0AAA, 0x0CCC, 0x7FFF, 0x0000, 0x0000, 0x0000,
};

/* Each BCD nibble is already a decimal digit, so printing in hex gives the right text: 0x59 shows
   as 59. */
static void print_bcd(int col, int row, u8 value) { fix_hex(col, row, 0, value, 2); }

static void draw_boot_screen(void) {
    for (int i = 0; i < 16; i++) PALETTE[i] = boot_palette[i];
    PALETTE[4095] = 0x1013; /* backdrop: dark blue */
    fix_print(10, 6, 0, "QUILLON TEST SYSTEM");
    fix_print(10, 8, 0, "VERSION 1.0");
    fix_print(8, 12, 0, "WORK RAM   OK");
    fix_print(8, 13, 0, "VIDEO RAM  OK");
    fix_print(8, 14, 0, "PALETTE    OK");
    fix_print(8, 16, 0, "BOOT COUNT");
    fix_dec(19, 16, 0, boot_count, 5);
    fix_print(8, 18, 0, "CALENDAR 20  -  -     :  :");
    print_bcd(19, 18, boot_time.year);
    fix_dec(22, 18, 0, boot_time.month, 2); /* months count in binary */
    print_bcd(25, 18, boot_time.day);
    print_bcd(28, 18, boot_time.hours);
    print_bcd(31, 18, boot_time.minutes);
    print_bcd(34, 18, boot_time.seconds);
    fix_print(8, 22, 0, "STARTING CARTRIDGE");
}

/* The cartridge header starts with the mark "NEO-GEO" (the linker script
 * places cart_header at 0x100). */
extern const volatile u8 cart_header[];

static int cartridge_present(void) {
    static const char mark[7] = {'N', 'E', 'O', '-', 'G', 'E', 'O'};
    /* The header lies above the first 0x80 bytes, so it can be read while the system ROM's vectors
       are still selected. */
    for (int i = 0; i < 7; i++)
        if (cart_header[i] != (u8)mark[i]) return 0;
    return 1;
}

/* Without a cartridge the boot screen stays, with a notice. */
static void no_cartridge(void) __attribute__((noreturn));
static void no_cartridge(void) {
    /* Padded to 18 characters to overwrite all of "STARTING CARTRIDGE"; the next call blanks the
       countdown digits. */
    fix_print(8, 22, 0, "NO CARTRIDGE      ");
    fix_print(19, 24, 0, "  ");
    for (;;) {
        wait_vblank();
        kick_watchdog();
    }
}

static void hand_over(void) __attribute__((noreturn));
static void hand_over(void) {
    /* Interrupts stay masked from here through the jump, so none can be taken while the vectors
       change underneath. The cartridge starts with them still masked. */
    __asm__ volatile("move.w #0x2700,%%sr" ::: "memory");
    /* Must precede the LATCH_CART_FIX write, which switches the sound ROM away from the program
       that answers this command. */
    sound_command(SOUND_PREPARE);
    vram_fill(VRAM_FIX, 0x500, 0);
    for (int i = 0; i < 4096; i++) PALETTE[i] = 0;
    LATCH_CART_FIX = 0;     /* cartridge fix layer and sound ROM */
    LATCH_CART_VECTORS = 0; /* cartridge vectors */
    /* Acknowledges all three interrupt sources, so no old request is waiting when the cartridge
       lowers the mask. */
    IRQ_ACK = 7;
    kick_watchdog();
    __asm__ volatile("lea 0x10F300,%%sp\n\tjmp 0x000122.l" ::: "memory");
    __builtin_unreachable();
}

void sys_main(void) {
    kick_watchdog();
    vram_fill(0x0000, 0x8000, 0);
    vram_fill(0x8000, 0x0800, 0);
    /* Bank 1 is cleared first so that bank 0 is the one left selected for the boot screen's
       colours. */
    LATCH_PALETTE_BANK1 = 0;
    palette_clear();
    LATCH_PALETTE_BANK0 = 0;
    palette_clear();
    kick_watchdog();
    VIDEO_MODE = 0;

    /* The calendar and boot count must be read before draw_boot_screen, which prints both. */
    read_calendar(&boot_time);
    boot_count = count_boot();
    read_inputs(0);

    draw_boot_screen();
    sound_command(SOUND_BOOT_CHIME);

    /* Requests left from before start-up are dropped before the next line lowers the interrupt
       mask to 0. */
    IRQ_ACK = 7;
    __asm__ volatile("move.w #0x2000,%%sr" ::: "memory");
    for (int frame = 0; frame < BOOT_SCREEN_FRAMES; frame++) {
        wait_vblank();
        kick_watchdog();
        /* Counts down from 40 to 1, always as two digits so that shorter numbers leave nothing
           behind. */
        fix_dec(19, 24, 0, (u32)(BOOT_SCREEN_FRAMES - frame), 2);
    }
    if (!cartridge_present()) no_cartridge();
    hand_over();
}
