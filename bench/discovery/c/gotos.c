/* A demo in the style of fast interpreters: byte-code machines dispatched
 * with gcc's labels as values (offsets from a base label, in longs and in
 * words, and a table of label addresses), a menu of records whose actions
 * are picked by index, and a table of filters that the program fills in at
 * start-up. Built at -O3 with unrolled loops. */
#include "text.h"

static u32 frame;

/* ---- a stack machine: long offsets from a base label ---- */

enum { S_END, S_PUSH, S_DUP, S_ADD, S_SUB, S_MUL, S_JNZ, S_DEC, S_SWAP, S_FRAME, S_XOR, S_SHR };

static s32 stack_run(const u8* pc, u32* steps) {
    static const int ops[] = {&&end - &&end,  &&push - &&end, &&dup - &&end,  &&add - &&end,
                              &&sub - &&end,  &&mul - &&end,  &&jnz - &&end,  &&dec - &&end,
                              &&swap - &&end, &&frm - &&end,  &&xor_ - &&end, &&shr - &&end};
    const u8* const code = pc;
    s32 st[16];
    int sp = 0;
    s32 t;
    st[0] = 0;
#define NEXT_S                          \
    do {                                \
        ++*steps;                       \
        goto* (&&end + ops[*pc++]);     \
    } while (0)
    NEXT_S;
end:
    return st[sp];
push:
    st[++sp] = (s8)*pc++;
    NEXT_S;
dup:
    st[sp + 1] = st[sp];
    sp++;
    NEXT_S;
add:
    sp--;
    st[sp] += st[sp + 1];
    NEXT_S;
sub:
    sp--;
    st[sp] -= st[sp + 1];
    NEXT_S;
mul:
    sp--;
    st[sp] *= st[sp + 1];
    NEXT_S;
jnz:
    t = st[sp--];
    if (t) pc = code + *pc;
    else pc++;
    NEXT_S;
dec:
    st[sp]--;
    NEXT_S;
swap:
    t = st[sp];
    st[sp] = st[sp - 1];
    st[sp - 1] = t;
    NEXT_S;
frm:
    st[++sp] = (s32)frame;
    NEXT_S;
xor_:
    sp--;
    st[sp] ^= st[sp + 1];
    NEXT_S;
shr:
    st[sp] = (s32)((u32)st[sp] >> 1);
    NEXT_S;
#undef NEXT_S
}

/* acc = frame; repeat 6 times: acc = (acc * 3) ^ (acc >> 1) - counter */
static const u8 stack_program[] = {
    S_FRAME, S_PUSH, 6,                                    /* 0: acc, n */
    S_SWAP,  S_DUP,  S_PUSH, 3, S_MUL, S_SWAP, S_SHR, S_XOR, /* 3: n, acc' */
    S_SWAP,  S_DEC,  S_DUP,  S_JNZ, 3,                     /* 11 */
    S_ADD,   S_END,
};

/* ---- a register machine: word offsets from a base label ---- */

enum { R_HALT, R_LOAD, R_ADD, R_SUB, R_MULT, R_MOVE, R_LOOP, R_ROTATE, R_MIN, R_NEG };

static u32 reg_run(const u8* pc, u32 seed) {
    static const short ops[] = {&&halt - &&halt, &&load - &&halt, &&add - &&halt,
                                &&sub - &&halt,  &&mult - &&halt, &&move - &&halt,
                                &&loop - &&halt, &&rot - &&halt,  &&min - &&halt,
                                &&neg - &&halt};
    const u8* const code = pc;
    u32 r[4] = {seed, 0, 0, 0};
    u8 a, b;
#define NEXT_R                         \
    do {                               \
        a = pc[1] & 3;                 \
        b = pc[2];                     \
        pc += 3;                       \
        goto* (&&halt + ops[pc[-3]]);  \
    } while (0)
    NEXT_R;
halt:
    return r[0] + r[1] + r[2] + r[3];
load:
    r[a] = b;
    NEXT_R;
add:
    r[a] += r[b & 3];
    NEXT_R;
sub:
    r[a] -= r[b & 3];
    NEXT_R;
mult:
    r[a] *= b;
    NEXT_R;
move:
    r[a] = r[b & 3];
    NEXT_R;
loop:
    if (--r[a]) pc = code + b;
    NEXT_R;
rot:
    r[a] = r[a] << 3 | r[a] >> 29;
    NEXT_R;
min:
    if (r[b & 3] < r[a]) r[a] = r[b & 3];
    NEXT_R;
neg:
    r[a] = -r[a];
    NEXT_R;
#undef NEXT_R
}

static const u8 reg_program[] = {
    R_LOAD, 3, 5,   /* 0: r3 = 5 */
    R_MOVE, 1, 0,   /* 3: r1 = r0 */
    R_MULT, 1, 7,   /* 6 */
    R_ROTATE, 1, 0, /* 9 */
    R_ADD, 2, 1,    /* 12 */
    R_MIN, 1, 2,    /* 15 */
    R_SUB, 0, 1,    /* 18 */
    R_LOOP, 3, 3,   /* 21 */
    R_NEG, 2, 0,    /* 24 */
    R_HALT, 0, 0,   /* 27 */
};

/* ---- a filter chain: a table of label addresses ---- */

static u32 filter_run(const u8* ops, u32 v) {
    static void* const steps[] = {&&done, &&twice, &&plus_one, &&swap_halves, &&mask, &&square};
    goto* steps[*ops++];
done:
    return v;
twice:
    v += v;
    goto* steps[*ops++];
plus_one:
    v++;
    goto* steps[*ops++];
swap_halves:
    v = v << 16 | v >> 16;
    goto* steps[*ops++];
mask:
    v &= 0x00FFFFFF;
    goto* steps[*ops++];
square:
    v = (v & 0xFFFF) * (v & 0xFFFF);
    goto* steps[*ops++];
}

static const u8 filter_program[] = {1, 2, 5, 3, 4, 1, 2, 0};

/* ---- a menu: records of a name, an action and its argument ---- */

struct menu_item {
    char name[16];
    u32 (*action)(u32 value, u32 arg);
    u32 arg;
};

static u32 act_add(u32 v, u32 arg) { return v + arg; }
static u32 act_times(u32 v, u32 arg) { return v * arg; }
static u32 act_digits(u32 v, u32 arg) {
    u32 n = arg;
    do n++;
    while (v /= 10);
    return n;
}
static u32 act_bits(u32 v, u32 arg) {
    u32 n = 0;
    for (; v; v &= v - 1) n++;
    return n + arg;
}
static u32 act_reverse(u32 v, u32 arg) {
    u32 r = 0;
    for (int i = 0; i < 32; i++, v >>= 1) r = r << 1 | (v & 1);
    return r ^ arg;
}

static const struct menu_item menu[] = {
    {"ADD SEVEN      ", act_add, 7},      {"TIMES THIRTEEN ", act_times, 13},
    {"COUNT DIGITS   ", act_digits, 0},   {"COUNT BITS     ", act_bits, 1},
    {"REVERSE        ", act_reverse, 0x5A5A5A5A},
};

/* ---- filters chosen at start-up, kept in a table in work RAM ---- */

static u32 f_rotate(u32 v) { return v << 5 | v >> 27; }
static u32 f_scramble(u32 v) { return (v ^ 0x9E3779B9) * 5; }
static u32 f_gray(u32 v) { return v ^ v >> 1; }
static u32 f_fold(u32 v) { return (v >> 16) + (v & 0xFFFF); }
static u32 (*filters[4])(u32);

static void filters_init(void) {
    filters[0] = f_rotate;
    filters[1] = f_scramble;
    filters[2] = f_gray;
    filters[3] = f_fold;
}

/* ---- unrolled loops ---- */

static u16 samples[64];

static u32 checksum(const u16* p, int n) {
    u32 sum = 0;
    for (int i = 0; i < n; i++) sum = (sum << 1 | sum >> 31) + p[i];
    return sum;
}

int main(void) {
    screen_init();
    filters_init();
    put_text(10, 3, "GOTO DEMO");
    put_text(2, 6, "FRAME");
    put_text(2, 8, "STACK VM");
    put_text(2, 9, "STEPS");
    put_text(2, 11, "REG VM");
    put_text(2, 13, "FILTER");
    put_text(2, 15, "MENU");
    put_text(2, 17, "FILTERS");
    put_text(2, 19, "CHECKSUM");
    put_text(24, 4, "LAG");
    u32 lag = 0;
    u32 steps = 0;
    for (;;) {
        if (next_frame() != 1) lag++;
        frame++;
        put_dec(12, 6, frame);
        put_dec(28, 4, lag);
        put_hex(12, 8, (u32)stack_run(stack_program, &steps), 8);
        put_dec(12, 9, steps);
        put_hex(12, 11, reg_run(reg_program, frame), 8);
        put_hex(12, 13, filter_run(filter_program, frame), 8);
        const struct menu_item* item = &menu[frame % 5];
        put_text(12, 15, item->name);
        put_hex(28, 15, item->action(frame * 31, item->arg), 8);
        u32 v = frame;
        for (int i = 0; i < 4; i++) v = filters[(frame + (u32)i) & 3](v);
        put_hex(12, 17, v, 8);
        for (int i = 0; i < 64; i++) samples[i] = (u16)(frame * (u32)(i + 3) ^ (u32)i << 7);
        put_hex(12, 19, checksum(samples, 64), 8);
    }
}
