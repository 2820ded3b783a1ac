/* The compiler's run-time helpers for a 68000: 64-bit multiply, divide and
 * shifts, and float and double arithmetic in software. The cross
 * compiler's own libgcc.a is built for the 68020 (mulu.l, bfextu, bsr.l,
 * full-format extension words), so a 68000 cartridge brings its own, as
 * homebrew kits do. Only 32-bit operations are used in here. Rounding is
 * to nearest even; denormals flush to zero, infinities and NaNs are not
 * handled. */
#include "text.h"

/* Does 64-bit integer and IEEE-format floating-point arithmetic in 32-bit steps, under the names
   the compiler calls by itself. The integer helpers split a value into halves through dw; division
   goes bit by bit unless both operands fit 32 bits. A float or double sum, product or quotient
   takes one path: uf or ud unpacks the bits, a shared routine works on the wide significand, and
   pf or pd normalises, rounds and packs. Rounding therefore happens once, in pack, and the shared
   routines only have to leave a trace of lost bits in bit 0. Comparisons skip this path and order
   the raw bit patterns as integers. */
typedef unsigned long long u64;
typedef long long s64;
/* hi comes first because the 68000 is big-endian; a little-endian machine would see the halves
   swapped. */
typedef union {
    struct { u32 hi, lo; } w;
    u64 u;
    s64 s;
} dw;

u64 __lshrdi3(u64 a, int n) {
    dw x = {.u = a}, r;
    if (n == 0) return a;
    if (n >= 64) return 0;
    if (n >= 32) {
        r.w.hi = 0;
        r.w.lo = x.w.hi >> (n - 32);
    } else {
        /* n is 1 to 31 here, so 32 - n is a valid count as well. Zero had to return early, since
           shifting 32 bits by 32 is undefined in C. */
        r.w.hi = x.w.hi >> n;
        r.w.lo = (x.w.lo >> n) | (x.w.hi << (32 - n));
    }
    return r.u;
}

u64 __ashldi3(u64 a, int n) {
    dw x = {.u = a}, r;
    if (n == 0) return a;
    if (n >= 64) return 0;
    if (n >= 32) {
        r.w.lo = 0;
        r.w.hi = x.w.lo << (n - 32);
    } else {
        r.w.lo = x.w.lo << n;
        r.w.hi = (x.w.hi << n) | (x.w.lo >> (32 - n));
    }
    return r.u;
}

s64 __ashrdi3(s64 a, int n) {
    dw x = {.s = a}, r;
    if (n == 0) return a;
    /* Any count past 63 leaves only copies of the sign, 0 or -1, which is what 63 gives. */
    if (n > 63) n = 63;
    if (n >= 32) {
        r.w.hi = (u32)((s32)x.w.hi >> 31);
        r.w.lo = (u32)((s32)x.w.hi >> (n - 32));
    } else {
        r.w.hi = (u32)((s32)x.w.hi >> n);
        r.w.lo = (x.w.lo >> n) | (x.w.hi << (32 - n));
    }
    return r.s;
}

/* 32 x 32 -> 64 from four 16 x 16 products. */
static u64 mul32(u32 a, u32 b) {
    u16 al = (u16)a, ah = (u16)(a >> 16), bl = (u16)b, bh = (u16)(b >> 16);
    dw r;
    r.w.hi = (u32)ah * bh;
    r.w.lo = (u32)al * bl;
    /* The two middle products can add up to 33 bits, so the sum is kept in 64 before it goes in 16
       bits up. */
    u64 mid = (u64)((u32)al * bh) + (u32)ah * bl;
    r.u += mid << 16;
    return r.u;
}

u64 __muldi3(u64 a, u64 b) {
    dw x = {.u = a}, y = {.u = b}, r;
    r.u = mul32(x.w.lo, y.w.lo);
    /* The cross products reach only the high word, so their overflow drops out modulo 2^64, and hi
       times hi lies wholly above bit 63. The same low 64 bits serve signed operands. */
    r.w.hi += x.w.lo * y.w.hi + x.w.hi * y.w.lo;
    return r.u;
}

u64 __udivmoddi4(u64 n, u64 d, u64* rem) {
    dw x = {.u = n}, y = {.u = d};
    if (x.w.hi == 0 && y.w.hi == 0) {
        if (rem) *rem = x.w.lo % y.w.lo;
        return x.w.lo / y.w.lo;
    }
    u64 q = 0, r = 0;
    for (int i = 0; i < 64; i++) {
        /* Long division, bringing down one bit of n per step. The shift cannot push a bit out of
           r, which is still below 2^63 before the last step. */
        r = (r << 1) | (n >> 63);
        n <<= 1;
        q <<= 1;
        if (r >= d) {
            r -= d;
            q |= 1;
        }
    }
    if (rem) *rem = r;
    return q;
}

u64 __udivdi3(u64 n, u64 d) { return __udivmoddi4(n, d, 0); }
u64 __umoddi3(u64 n, u64 d) {
    u64 r;
    __udivmoddi4(n, d, &r);
    return r;
}
s64 __divdi3(s64 n, s64 d) {
    int neg = (n < 0) != (d < 0);
    /* Magnitudes are divided, so the quotient truncates toward zero: -7 / 2 runs as 7 / 2 = 3 and
       returns -3. Negating as unsigned gives the most negative n its magnitude of 2^63. */
    u64 q = __udivmoddi4(n < 0 ? -(u64)n : (u64)n, d < 0 ? -(u64)d : (u64)d, 0);
    return neg ? -(s64)q : (s64)q;
}
s64 __moddi3(s64 n, s64 d) {
    u64 r;
    __udivmoddi4(n < 0 ? -(u64)n : (u64)n, d < 0 ? -(u64)d : (u64)d, &r);
    /* The remainder follows the dividend's sign: -7 % 2 is -1, while 7 % -2 is 1. */
    return n < 0 ? -(s64)r : (s64)r;
}

/* ---- floating point: unpacked as sign, exponent and a significand whose
 * leading one sits at bit 61 (value = m / 2^61 * 2^exp) ---- */

struct unpacked {
    int sign;
    int exp;
    u64 m; /* 0: the value is zero */
};

/* Bit 62 stays spare above the leading one, so two significands below 2^62 add without overflow. */
#define LEAD ((u64)1 << 61)

/* Shifts right but sets bit 0 if any one-bit fell off, so that pack can tell an exact half from
   slightly more. */
static u64 shr_sticky(u64 m, int n) {
    if (n <= 0) return m;
    if (n > 62) return m != 0;
    u64 r = m >> n;
    if ((r << n) != m) r |= 1;
    return r;
}

/* Rounds to `frac` fraction bits and packs with the given bias; the result
 * is in the low bits for a float, all 64 for a double. */
static u64 pack(struct unpacked v, int frac, int bias, int max_exp) {
    u64 sign = (u64)v.sign << (frac == 52 ? 63 : 31);
    if (v.m == 0) return sign;
    while (v.m >= (LEAD << 1)) {
        v.m = (v.m >> 1) | (v.m & 1);
        v.exp++;
    }
    /* Ends only because m is nonzero, which the test above ensures. Cancellation in add and small
       integers from from_int arrive here with a low leading bit. */
    while (!(v.m & LEAD)) {
        v.m <<= 1;
        v.exp--;
    }
    /* 9 bits are dropped for a double and 38 for a float; rest against half decides the rounding. */
    int drop = 61 - frac;
    u64 lsb = (u64)1 << drop, half = lsb >> 1, rest = v.m & (lsb - 1);
    u64 m = v.m >> drop;
    if (rest > half || (rest == half && (m & 1))) {
        m++;
        /* Rounding up an all-ones significand carries into a new top bit, so it is halved and the
           exponent grows by one. */
        if (m >> (frac + 1)) {
            m >>= 1;
            v.exp++;
        }
    }
    int e = v.exp + bias;
    if (e <= 0) return sign;
    if (e >= max_exp) return sign | ((u64)max_exp << frac);
    return sign | ((u64)e << frac) | (m & (((u64)1 << frac) - 1));
}

static struct unpacked unpack(u64 bits, int frac, int bias, int exp_mask) {
    struct unpacked v;
    int top = frac == 52 ? 63 : 31;
    v.sign = (int)(bits >> top) & 1;
    int e = (int)(bits >> frac) & exp_mask;
    v.exp = e - bias;
    /* Restores the hidden leading one and moves it to bit 61. For 1.0f, e is 127, so exp is 0 and
       m is exactly LEAD. */
    v.m = e == 0 ? 0 : ((bits & (((u64)1 << frac) - 1)) | ((u64)1 << frac)) << (61 - frac);
    return v;
}

static struct unpacked add(struct unpacked a, struct unpacked b) {
    if (b.m == 0) return a;
    if (a.m == 0) return b;
    /* The larger magnitude becomes a, so the alignment shift is not negative, the subtraction
       cannot go below zero and a's sign is the result's. */
    if (a.exp < b.exp || (a.exp == b.exp && a.m < b.m)) {
        struct unpacked t = a;
        a = b;
        b = t;
    }
    b.m = shr_sticky(b.m, a.exp - b.exp);
    if (a.sign == b.sign)
        a.m += b.m;
    else
        a.m -= b.m;
    return a;
}

static struct unpacked mul(struct unpacked a, struct unpacked b) {
    struct unpacked r = {a.sign ^ b.sign, a.exp + b.exp, 0};
    if (a.m == 0 || b.m == 0) return r;
    /* 53-bit significands: their 106-bit product, brought back to bit 61. */
    dw x = {.u = a.m >> 9}, y = {.u = b.m >> 9};
    u64 lo = mul32(x.w.lo, y.w.lo);
    u64 mid1 = mul32(x.w.hi, y.w.lo), mid2 = mul32(x.w.lo, y.w.hi);
    u64 hi = mul32(x.w.hi, y.w.hi);
    u64 mid = mid1 + mid2;
    u64 carry = mid < mid1 ? (u64)1 << 32 : 0;
    u64 lo2 = lo + (mid << 32);
    hi += (mid >> 32) + carry + (lo2 < lo);
    /* The product's leading one is at bit 104 or 105; moving down 43 puts it at 61 or 62, and pack
       settles the latter. For 1.0 * 1.0, 2^104 becomes 2^61. */
    r.m = (hi << 21) | (lo2 >> 43);
    if (lo2 << 21) r.m |= 1;
    return r;
}

static struct unpacked divide(struct unpacked a, struct unpacked b) {
    struct unpacked r = {a.sign ^ b.sign, a.exp - b.exp, 0};
    if (a.m == 0) return r;
    if (b.m == 0) {
        /* Large enough that adding either bias passes max_exp, so pack emits the infinity pattern
           with the right sign. */
        r.exp = 4096;
        r.m = LEAD;
        return r;
    }
    u64 num = a.m >> 9, den = b.m >> 9, q = 0;
    /* The first quotient bit ends at bit 61. If a's significand is the smaller, that bit is 0 and
       pack shifts left once. */
    for (int i = 0; i < 62; i++) {
        q <<= 1;
        if (num >= den) {
            num -= den;
            q |= 1;
        }
        num <<= 1;
    }
    r.m = q | (num != 0);
    return r;
}

typedef union {
    double d;
    u64 u;
} dbits;
typedef union {
    float f;
    u32 u;
} fbits;

static struct unpacked ud(double d) {
    dbits b = {.d = d};
    return unpack(b.u, 52, 1023, 0x7FF);
}
static double pd(struct unpacked v) {
    dbits b = {.u = pack(v, 52, 1023, 0x7FF)};
    return b.d;
}
static struct unpacked uf(float f) {
    fbits b = {.f = f};
    return unpack(b.u, 23, 127, 0xFF);
}
static float pf(struct unpacked v) {
    fbits b = {.u = (u32)pack(v, 23, 127, 0xFF)};
    return b.f;
}

double __adddf3(double a, double b) { return pd(add(ud(a), ud(b))); }
double __subdf3(double a, double b) {
    struct unpacked y = ud(b);
    /* Subtraction is addition with b's unpacked sign flipped. */
    y.sign ^= 1;
    return pd(add(ud(a), y));
}
double __muldf3(double a, double b) { return pd(mul(ud(a), ud(b))); }
double __divdf3(double a, double b) { return pd(divide(ud(a), ud(b))); }
float __addsf3(float a, float b) { return pf(add(uf(a), uf(b))); }
float __subsf3(float a, float b) {
    struct unpacked y = uf(b);
    y.sign ^= 1;
    return pf(add(uf(a), y));
}
float __mulsf3(float a, float b) { return pf(mul(uf(a), uf(b))); }
float __divsf3(float a, float b) { return pf(divide(uf(a), uf(b))); }
double __extendsfdf2(float f) { return pd(uf(f)); }
float __truncdfsf2(double d) { return pf(ud(d)); }

static struct unpacked from_int(s32 i) {
    struct unpacked v = {i < 0, 31, 0};
    /* Exponent 31 matches bit 31 landing on bit 61; pack normalises from there. For 1, m is 2^30
       and 31 left shifts bring exp to 0. */
    v.m = (u64)(i < 0 ? -(u32)i : (u32)i) << 30;
    return v;
}
static s32 to_int(struct unpacked v) {
    if (v.m == 0 || v.exp < 0) return 0;
    if (v.exp > 30) return v.sign ? (s32)0x80000000 : 0x7FFFFFFF;
    /* Discards the fraction, truncating toward zero: 5.75 has exp 2, and m >> 59 is 5. */
    s32 i = (s32)(v.m >> (61 - v.exp));
    return v.sign ? -i : i;
}
double __floatsidf(s32 i) { return pd(from_int(i)); }
float __floatsisf(s32 i) { return pf(from_int(i)); }
s32 __fixdfsi(double d) { return to_int(ud(d)); }
s32 __fixsfsi(float f) { return to_int(uf(f)); }

/* Comparisons: negative, zero or positive as a is below, equal to or above
 * b; both zeros are equal. */
static int cmp64(u64 a, u64 b) {
    /* Turns sign and magnitude into an ordinary signed integer, which sorts as the numbers do;
       negative zero becomes 0. */
    s64 x = (a >> 63) ? -(s64)(a & ~((u64)1 << 63)) : (s64)a;
    s64 y = (b >> 63) ? -(s64)(b & ~((u64)1 << 63)) : (s64)b;
    return x < y ? -1 : x > y;
}
static int cmpd(double a, double b) {
    dbits x = {.d = a}, y = {.d = b};
    return cmp64(x.u, y.u);
}
static int cmpf(float a, float b) {
    fbits x = {.f = a}, y = {.f = b};
    s32 i = (x.u >> 31) ? -(s32)(x.u & 0x7FFFFFFF) : (s32)x.u;
    s32 j = (y.u >> 31) ? -(s32)(y.u & 0x7FFFFFFF) : (s32)y.u;
    return i < j ? -1 : i > j;
}
/* The compiler tests each helper's result against zero in its own way, so one three-way answer
   serves all six. */
int __eqdf2(double a, double b) { return cmpd(a, b); }
int __nedf2(double a, double b) { return cmpd(a, b); }
int __ltdf2(double a, double b) { return cmpd(a, b); }
int __ledf2(double a, double b) { return cmpd(a, b); }
int __gtdf2(double a, double b) { return cmpd(a, b); }
int __gedf2(double a, double b) { return cmpd(a, b); }
int __eqsf2(float a, float b) { return cmpf(a, b); }
int __nesf2(float a, float b) { return cmpf(a, b); }
int __ltsf2(float a, float b) { return cmpf(a, b); }
int __lesf2(float a, float b) { return cmpf(a, b); }
int __gtsf2(float a, float b) { return cmpf(a, b); }
int __gesf2(float a, float b) { return cmpf(a, b); }
