/* A demo that leans on the compiler's run-time: float and double
 * arithmetic in software, 64-bit multiply, divide and shifts, a printf-like
 * formatter with variable arguments, setjmp and longjmp for recovering from
 * errors, sorting and searching through comparator callbacks, and a table
 * of operations in ROM. */
#include <stdarg.h>

#include "text.h"

typedef unsigned long long u64;
typedef long long s64;
typedef long jmp_buf[13];
int setjmp(jmp_buf env);
void longjmp(jmp_buf env, int value) __attribute__((noreturn));

/* ---- formatting ---- */

/* Divides the 64-bit value by a small base, 16 bits at a time with
 * divu.w; returns the remainder. */
static u32 divide_small(u64* value, u16 base) {
    /* On the big-endian 68000 part[0] is the most significant word, so the loop below runs from
       high to low as in long division. A little-endian host would need the opposite order. */
    union {
        u64 whole;
        u16 part[4];
    } v = {*value};
    u32 rem = 0;
    for (int i = 0; i < 4; i++) {
        u32 acc = rem << 16 | v.part[i];
        /* divu.w leaves the quotient in the low word and the remainder in the high word. The
           carried remainder is below base, so the quotient fits 16 bits. For 0x12345 in base 10,
           the last step divides 74565 and leaves 7456 and 5. The base must not be 0. */
        __asm__("divu.w %1,%0" : "+d"(acc) : "d"(base));
        v.part[i] = (u16)acc;
        rem = acc >> 16;
    }
    *value = v.whole;
    return rem;
}

/* Collects digits from the lowest up in buf, then writes them out reversed, and returns the new
   end without a terminator. Width is a minimum: 42 with width 5 gets three pads, and a longer
   number is not cut. A value of 0 still yields one digit. 24 characters hold the 20 decimal digits
   of the largest u64. */
static char* put_digits(char* p, u64 value, unsigned base, int width, char pad) {
    char buf[24];
    int n = 0;
    do buf[n++] = "0123456789ABCDEF"[divide_small(&value, (u16)base)];
    while (value);
    while (width-- > n) *p++ = pad;
    while (n) *p++ = buf[--n];
    return p;
}

/* %d %u %x %s %c with an optional width (leading 0 pads with zeros), the l
 * and ll sizes, and %f with a precision (.N). */
static int vformat(char* out, const char* f, va_list ap) {
    /* Returns the length without the closing zero; out must have room for the whole result, since
       no limit is passed in. */
    char* p = out;
    while (*f) {
        if (*f != '%') {
            *p++ = *f++;
            continue;
        }
        f++;
        char pad = ' ';
        int width = 0, precision = 2, longs = 0;
        if (*f == '0') pad = *f++;
        while (*f >= '0' && *f <= '9') width = width * 10 + (*f++ - '0');
        if (*f == '.') {
            precision = 0;
            while (*++f >= '0' && *f <= '9') precision = precision * 10 + (*f - '0');
        }
        while (*f == 'l') longs++, f++;
        switch (*f++) {
        case 'd': {
            /* Only two l's fetch 64 bits. A single l is read as an int, which relies on int and
               long having the same size on this target. */
            s64 v = longs > 1 ? va_arg(ap, s64) : va_arg(ap, int);
            if (v < 0) {
                *p++ = '-';
                v = -v;
                /* The sign takes one column of the width, so -42 with %05d becomes -0042. */
                width--;
            }
            p = put_digits(p, (u64)v, 10, width, pad);
            break;
        }
        case 'u':
            p = put_digits(p, longs > 1 ? va_arg(ap, u64) : va_arg(ap, unsigned), 10, width, pad);
            break;
        case 'x':
            p = put_digits(p, longs > 1 ? va_arg(ap, u64) : va_arg(ap, unsigned), 16, width, pad);
            break;
        case 'c':
            *p++ = (char)va_arg(ap, int);
            break;
        case 's':
            for (const char* s = va_arg(ap, const char*); *s; s++) *p++ = *s;
            break;
        case 'f': {
            double v = va_arg(ap, double);
            if (v < 0) {
                *p++ = '-';
                v = -v;
            }
            double scale = 1;
            for (int i = 0; i < precision; i++) scale *= 10;
            /* Rounds to a scaled integer, then splits it: 3.14159 with precision 2 becomes 314,
               printed as 3 and 14. The scaled value passes through s32, so it must stay below
               2^31. */
            u64 fixed = (u64)(s32)(v * scale + 0.5);
            u64 whole = fixed / (u64)(s32)scale;
            p = put_digits(p, whole, 10, 1, '0');
            if (precision) {
                *p++ = '.';
                /* Padding with zeros keeps the fraction's place value: 5.05 leaves a remainder of
                   5, which must print as 05. */
                p = put_digits(p, fixed - whole * (u64)(s32)scale, 10, precision, '0');
            }
            break;
        }
        default:
            *p++ = '?';
        }
    }
    *p = 0;
    return (int)(p - out);
}

/* Lines of a pass, shown together at the start of the next: the screen
 * changes on fixed frames however long a pass takes. */
static struct {
    /* A pass stages 13 lines, so 16 slots suffice; added lines must stay within that and within 39
       characters plus the terminator. */
    u8 col, row;
    char text[40];
} staged[16];
static int staged_count;

static void print_at(int col, int row, const char* f, ...) {
    va_list ap;
    va_start(ap, f);
    vformat(staged[staged_count].text, f, ap);
    va_end(ap);
    staged[staged_count].col = (u8)col;
    staged[staged_count].row = (u8)row;
    staged_count++;
}

/* Emptying the list here lets the next pass fill it from slot 0 again. On the first pass nothing
   is staged yet. */
static void show(void) {
    for (int i = 0; i < staged_count; i++) put_text(staged[i].col, staged[i].row, staged[i].text);
    staged_count = 0;
}

/* ---- sorting and searching ---- */

typedef int (*compare_fn)(const void*, const void*);

static void swap_bytes(char* a, char* b, u32 size) {
    while (size--) {
        char t = *a;
        *a++ = *b;
        *b++ = t;
    }
}

/* Shell sort, gaps halved. */
static void sort(void* base, u32 count, u32 size, compare_fn cmp) {
    char* b = base;
    /* For 12 records the gaps are 6, 3 and 1. The test j >= gap comes before the comparison
       because j - gap is unsigned and would wrap. With 0 or 1 records the gap starts at 0 and
       nothing runs. */
    for (u32 gap = count / 2; gap; gap /= 2)
        for (u32 i = gap; i < count; i++)
            for (u32 j = i; j >= gap && cmp(b + (j - gap) * size, b + j * size) > 0; j -= gap)
                swap_bytes(b + (j - gap) * size, b + j * size, size);
}

/* Binary search: the array must already be sorted by the same cmp. Among records with equal keys
   it returns whichever the halving meets first, and 0 if there is no match. */
static void* search(const void* key, const void* base, u32 count, u32 size, compare_fn cmp) {
    const char* b = base;
    while (count) {
        const char* mid = b + (count / 2) * size;
        int c = cmp(key, mid);
        if (c == 0) return (void*)mid;
        if (c > 0) {
            b = mid + size;
            /* Drops the lower half and the middle itself: of 12 records with middle 6, the 5 from
               7 to 11 remain. The other branch keeps the 6 below the middle. */
            count -= count / 2 + 1;
        } else {
            count /= 2;
        }
    }
    return 0;
}

struct entry {
    u16 id;
    float weight;
    s64 balance;
};

static int by_id(const void* a, const void* b) {
    /* Ids are 16 bits wide, so their difference fits an int. */
    return (int)((const struct entry*)a)->id - (int)((const struct entry*)b)->id;
}
static int by_weight(const void* a, const void* b) {
    float x = ((const struct entry*)a)->weight, y = ((const struct entry*)b)->weight;
    return x < y ? -1 : x > y;
}
static int by_balance(const void* a, const void* b) {
    s64 x = ((const struct entry*)a)->balance, y = ((const struct entry*)b)->balance;
    /* Compares instead of subtracting, as a 64-bit difference could lose its sign when cut to an
       int. */
    return x < y ? -1 : x > y;
}

static const struct order {
    const char* name;
    compare_fn cmp;
} orders[] = {{"ID     ", by_id}, {"WEIGHT ", by_weight}, {"BALANCE", by_balance}};

/* ---- operations in ROM, some of which fail ---- */

static jmp_buf recover;
static u32 failures;

/* Never returns: control resumes at the setjmp in main, which must have filled recover and still
   be running. The code must be 1 to 4, because main uses it as an index into errors_seen. */
static void fail(int code) {
    failures++;
    longjmp(recover, code);
}

static s64 op_mul(s64 a, s64 b) { return a * b; }
static s64 op_div(s64 a, s64 b) {
    if (b == 0) fail(1);
    return a / b;
}
static s64 op_mod(s64 a, s64 b) {
    if (b == 0) fail(2);
    return a % b;
}
static s64 op_shift(s64 a, s64 b) {
    /* The unsigned cast rejects negative counts and those above 62 in one test; -1 becomes the
       largest u64. */
    if ((u64)b > 62) fail(3);
    return (s64)((u64)a << (int)b) ^ (a >> (int)(b / 2));
}
static s64 op_root(s64 a, s64 b) {
    (void)b;
    if (a < 0) fail(4);
    double x = (double)(s32)(a >> 16), r = x > 1 ? x / 2 : 1;
    /* Newton's method with a fixed six steps, so the result is an approximation of the root of a /
       65536. For a = 0x40000, x is 4, r starts at 2 and stays there. */
    for (int i = 0; i < 6; i++) r = (r + x / r) * 0.5;
    return (s64)(s32)r;
}

static const struct operation {
    char symbol;
    s64 (*run)(s64, s64);
} operations[] = {{'*', op_mul}, {'/', op_div}, {'%', op_mod}, {'<', op_shift}, {'R', op_root}};

static u32 seed = 0x1234567;
static u32 next_random(void) {
    u64 s = (u64)seed * 0x5DEECE66DULL + 11;
    /* Keeps bits 16 to 47 of the 64-bit sum as both the result and the next state. */
    seed = (u32)(s >> 16);
    return seed;
}

#define ENTRIES 12
static struct entry book[ENTRIES];

int main(void) {
    screen_init();
    put_text(10, 3, "LEDGER DEMO");
    for (int i = 0; i < ENTRIES; i++) {
        book[i].id = (u16)(next_random() % 1000);
        book[i].weight = (float)(s32)(next_random() % 5000) / 100.0f;
        book[i].balance = (s64)(next_random() - 0x80000000u) * 1000;
    }
    float position = 0, velocity = 1.5f;
    double interest = 1000.0;
    u32 frame = 0, ticks = 0, errors_seen[5] = {0};
    for (;;) {
        /* The previous pass ended with ticks on a multiple of 8, so its lines reach the screen at
           that fixed point, before any new work. */
        show();
        ticks += next_frame();
        frame++;
        print_at(2, 5, "PASS %5u FRAME %5u", frame, ticks);

        /* floats: a bouncing point; doubles: compound interest */
        position += velocity;
        velocity -= 0.0625f;
        if (position < 0) {
            position = -position;
            /* Each bounce keeps 7/8 of the speed: -2 becomes 1.75. Once the rebound falls below
               0.25, a fresh 3.0 keeps the point moving. */
            velocity = -velocity * 0.875f;
            if (velocity < 0.25f) velocity = 3.0f;
        }
        interest *= 1.0001;
        if (interest > 5000.0) interest = 1000.0;
        print_at(2, 7, "POS %.3f VEL %.3f", (double)position, (double)velocity);
        print_at(2, 8, "INTEREST %.4f", interest);

        /* 64-bit integers */
        u64 big = (u64)frame * 2654435761u * 40503u;
        /* The divisor runs from -3 to -99, so it is never 0. */
        s64 part = (s64)big / -(s64)(frame % 97 + 3);
        print_at(2, 10, "%016llx", big);
        print_at(2, 11, "%ld %lld", (long)(big >> 40), part % 1000003);

        /* an operation from the table on random operands, errors caught */
        const struct operation* op = &operations[frame % 5];
        /* b lies between -1 and 6, so the error paths do get used: 0 fails division and remainder,
           -1 fails the shift. */
        s64 a = (s64)(s32)next_random(), b = (s64)(next_random() % 8) - 1;
        /* Returns 0 at first and the failure code after a longjmp. op, a and b are set before this
           call and not changed after it, so the error branch may still read them. */
        int code = setjmp(recover);
        if (code == 0) {
            s64 r = op->run(a, b);
            print_at(2, 13, "%c %d = %lld       ", op->symbol, (int)b, r);
        } else {
            errors_seen[code]++;
            print_at(2, 13, "%c %d ERROR %d             ", op->symbol, (int)b, code);
        }
        print_at(2, 14, "FAILURES %u %u %u %u %u", failures, errors_seen[1], errors_seen[2],
            errors_seen[3], errors_seen[4]);

        /* sort by one key every 16 frames, then look an entry up */
        const struct order* o = &orders[(frame / 16) % 3];
        if ((frame & 15) == 0) {
            int k = (int)(next_random() % ENTRIES);
            book[k].weight += 0.5f;
            book[k].balance -= (s64)frame * 77777;
            /* o changes only when frame / 16 does, which is also when this sort runs. From frame
               16 on, the search below therefore uses the key the book was last sorted by; frame 32
               switches to BALANCE. */
            sort(book, ENTRIES, sizeof book[0], o->cmp);
        }
        print_at(2, 16, "ORDER %s", o->name);
        for (int i = 0; i < 4; i++) {
            const struct entry* e = &book[i * 3];
            print_at(2, 17 + i, "%03u %.2f %lld      ", e->id, (double)e->weight, e->balance / 1000);
        }
        struct entry key = book[frame % ENTRIES];
        const struct entry* found = search(&key, book, ENTRIES, sizeof book[0], o->cmp);
        print_at(2, 22, "FOUND %d  ", found ? (int)(found - book) : -1);
        /* a pass takes several frames: the next starts on a multiple of 8 */
        do ticks += next_frame();
        while (ticks % 8);
    }
}
