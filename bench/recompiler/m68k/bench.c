/* CPU-bound workload for the translator benchmark: checksums, sorting, a
 * small bytecode interpreter and integer arithmetic with division. Returns
 * a checksum of everything it computed. */

typedef unsigned char u8;
typedef unsigned short u16;
/* long has 32 bits on the 68000. The generator relies on wrapping at 32 bits, so a wider type
   would change the checksum. */
typedef unsigned long u32;
typedef long i32;

#ifndef ROUNDS
#define ROUNDS 30
#endif
#define BUFFER_SIZE 4096
#define SORT_SIZE 768

static u8 buffer[BUFFER_SIZE];
static i32 numbers[SORT_SIZE];
static u16 words[SORT_SIZE];
static u32 crc_table[256];
/* Not reset by bench_main, so a second call works on different data and returns a different
   checksum. */
static u32 random_state = 12345;

static u32 next_random(void) {
    random_state = random_state * 1103515245u + 12345u;
    /* The low bits of such a generator repeat after short periods, so 8 are dropped; results lie
       in 0 to 0xFFFFFF. */
    return random_state >> 8;
}

static void build_crc_table(void) {
    for (u32 n = 0; n < 256; ++n) {
        u32 c = n;
        /* One step per bit, lowest first: 128 is shifted seven times to 1, and the eighth step
           gives 0xEDB88320. */
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        crc_table[n] = c;
    }
}

static u32 crc32(const u8* data, u32 size) {
    u32 c = 0xFFFFFFFFu;
    /* Needs build_crc_table to have run. */
    for (u32 i = 0; i < size; ++i) c = crc_table[(c ^ data[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

static u32 adler32(const u8* data, u32 size) {
    u32 a = 1, b = 0;
    for (u32 i = 0; i < size; ++i) {
        /* Reducing at every byte keeps both sums below 65521, so they fit the two halves of the
           result; empty data gives 1. */
        a = (a + data[i]) % 65521u;
        b = (b + a) % 65521u;
    }
    return b << 16 | a;
}

static u32 fletcher16(const u8* data, u32 size) {
    u16 s1 = 0, s2 = 0;
    for (u32 i = 0; i < size; ++i) {
        s1 = (u16)((s1 + data[i]) % 255);
        s2 = (u16)((s2 + s1) % 255);
    }
    return (u32)s2 << 8 | s1;
}

static void quicksort(i32* v, int lo, int hi) {
    while (lo < hi) {
        i32 pivot = v[(lo + hi) / 2];
        int i = lo, j = hi;
        /* The scans need no bounds check: the pivot's value stops them at first, and after a swap
           the exchanged items do. Equal items are swapped too, so both indices always advance. */
        while (i <= j) {
            while (v[i] < pivot) ++i;
            while (v[j] > pivot) --j;
            if (i <= j) {
                i32 t = v[i];
                v[i] = v[j];
                v[j] = t;
                ++i;
                --j;
            }
        }
        /* Recursing into the smaller part and looping on the larger bounds the depth to about log2
           of the size, some 10 levels for 768 items. */
        if (j - lo < hi - i) {
            quicksort(v, lo, j);
            lo = i;
        } else {
            quicksort(v, i, hi);
            hi = j;
        }
    }
}

static void insertion_sort(u16* v, int n) {
    for (int i = 1; i < n; ++i) {
        u16 x = v[i];
        int j = i - 1;
        /* The index test must come first, or v[-1] would be read when x is the smallest so far. */
        while (j >= 0 && v[j] > x) {
            v[j + 1] = v[j];
            --j;
        }
        v[j + 1] = x;
    }
}

/* A stack machine: each opcode byte is followed by its operand byte. */
enum {
    op_push,
    op_add,
    op_sub,
    op_mul,
    op_div,
    op_mod,
    op_dup,
    op_swap,
    op_jnz,
    op_dec,
    op_store,
    op_load,
    op_halt
};

/* Operands are single bytes, so 1009 is built as 250 * 4 + 9. The counter stays at the bottom of
   the stack. From acc 0 and counter 200 the first pass leaves acc 28, the second 84 + 199 / 7 =
   112. */
static const u8 program[] = {
    op_push,
    200, /* counter */
    op_push,
    0,
    op_store,
    0, /* acc = 0 */
    /* loop at 6: acc = acc * 3 % 1009 + counter / 7 */
    op_load,
    0,
    op_push,
    3,
    op_mul,
    0,
    op_push,
    250,
    op_push,
    4,
    op_mul,
    0,
    op_push,
    9,
    op_add,
    0,
    op_mod,
    0,
    op_swap,
    0,
    op_dup,
    0,
    op_push,
    7,
    op_div,
    0,
    op_store,
    1,
    op_swap,
    0,
    op_load,
    1,
    op_add,
    0,
    op_store,
    0,
    op_dec,
    0,
    op_dup,
    0,
    op_jnz,
    6,
    op_load,
    0,
    op_halt,
    0,
};

static i32 run_program(const u8* code) {
    /* Nothing checks the depth; the program above uses at most 4 slots. */
    i32 stack[16];
    i32 vars[4] = {0, 0, 0, 0};
    int sp = 0;
    u32 pc = 0;
    for (;;) {
        u8 op = code[pc], arg = code[pc + 1];
        /* Moved on before the switch, so a jump can overwrite it with an absolute byte offset,
           such as 6 for the loop. */
        pc += 2;
        switch (op) {
        case op_push: stack[sp++] = arg; break;
        case op_add:
            --sp;
            stack[sp - 1] += stack[sp];
            break;
        case op_sub:
            --sp;
            stack[sp - 1] -= stack[sp];
            break;
        case op_mul:
            --sp;
            stack[sp - 1] *= stack[sp];
            break;
        case op_div:
            --sp;
            stack[sp - 1] /= stack[sp];
            break;
        case op_mod:
            --sp;
            stack[sp - 1] %= stack[sp];
            break;
        case op_dup:
            stack[sp] = stack[sp - 1];
            ++sp;
            break;
        case op_swap: {
            i32 t = stack[sp - 1];
            stack[sp - 1] = stack[sp - 2];
            stack[sp - 2] = t;
            break;
        }
        case op_jnz:
            /* The tested value is popped, which is why the program duplicates its counter first. */
            if (stack[--sp]) pc = arg;
            break;
        case op_dec: stack[sp - 1] -= 1; break;
        case op_store: vars[arg] = stack[--sp]; break;
        case op_load: stack[sp++] = vars[arg]; break;
        /* op_halt lands here and returns the top of the stack. */
        default: return stack[sp - 1];
        }
    }
}

static u32 gcd(u32 a, u32 b) {
    /* With a below b the first pass merely swaps them: 12, 18 becomes 18, 12, then 12, 6, then 6,
       0. */
    while (b) {
        u32 t = a % b;
        a = b;
        b = t;
    }
    return a;
}

static u32 isqrt(u32 x) {
    u32 r = x, last = 0;
    if (x < 2) return x;
    while (r != last) {
        last = r;
        r = (r + x / r) / 2;
    }
    while (r * r > x) --r;
    return r;
}

static u32 arithmetic(u32 seed) {
    u32 sum = 0;
    for (u32 i = 1; i < 300; ++i) {
        u32 x = seed * i + 77;
        i32 y = (i32)(x ^ 0x5A5A5A5Au);
        sum += x / (i + 3) + x % 1000 + gcd(x & 0xFFFF, i * 6 + 4);
        /* The divisor runs from -993 to 1093 and is never 0, as 1000 is no multiple of 7: i = 142
           gives -6, 143 gives 1. Both signs of divisor are thus exercised. */
        sum += (u32)(y / (i32)(i * 7 - 1000)) + (u32)(y % 17);
        sum ^= isqrt(x >> 4);
        /* Setting the low bit keeps the divisor odd and so nonzero. */
        sum += (u16)(x >> 3) / (u16)(i | 1);
    }
    return sum;
}

u32 bench_main(void) {
    u32 result = 0;
    build_crc_table();
    for (int round = 0; round < ROUNDS; ++round) {
        for (u32 i = 0; i < BUFFER_SIZE; ++i) buffer[i] = (u8)next_random();
        result += crc32(buffer, BUFFER_SIZE);
        result ^= adler32(buffer, BUFFER_SIZE);
        result += fletcher16(buffer, BUFFER_SIZE);

        for (int i = 0; i < SORT_SIZE; ++i) numbers[i] = (i32)next_random() - 0x400000;
        /* Shifts the range to -4194304 to 12582911, so the sort meets negative numbers. */
        quicksort(numbers, 0, SORT_SIZE - 1);
        for (int i = 0; i < SORT_SIZE; i += 16) result += (u32)numbers[i];
        for (int i = 0; i < SORT_SIZE; ++i) words[i] = (u16)next_random();
        insertion_sort(words, SORT_SIZE);
        /* i is a multiple of 8, so the shift alternates between 0 and 8. */
        for (int i = 0; i < SORT_SIZE; i += 8) result ^= words[i] << (i & 15);

        result += (u32)run_program(program);
        /* Seeded with the checksum so far, so a wrong result in any earlier step also changes the
           operands here. */
        result += arithmetic(result);
    }
    return result;
}
