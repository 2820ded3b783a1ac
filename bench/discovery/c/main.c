/* A small computing demo: every frame it runs a byte-code program, a few
 * recursive and dividing routines and a set of objects driven by callbacks,
 * and prints their results into a text buffer, which the next VBLANK copies
 * to the fix layer. A frame's work fits in a frame. */
typedef unsigned char u8;
typedef unsigned short u16;
typedef unsigned int u32;
typedef signed char s8;
typedef short s16;
typedef int s32;

/* volatile makes the compiler perform every access in order, so the repeated writes to VRAM_DATA
   are not merged into one. */
#define REG8(a) (*(volatile u8*)(a))
#define REG16(a) (*(volatile u16*)(a))
#define WATCHDOG REG8(0x300001)
#define VRAM_ADDR REG16(0x3C0000)
#define VRAM_DATA REG16(0x3C0002)
/* Added to the VRAM address after each data write, so a run of writes needs its address set only
   once. */
#define VRAM_MOD REG16(0x3C0004)
#define VIDEO_MODE REG16(0x3C0006)
#define IRQ_ACK REG16(0x3C000C)
#define PALETTE ((volatile u16*)0x400000)

/* Advanced by on_vblank in interrupt context while main waits on it; without volatile the wait
   loop could keep testing a stale copy. */
static volatile u32 ticks;
/* Counts passes of the main loop rather than VBLANKs, so it falls behind ticks when a pass
   overruns. */
static u32 frame;

void on_vblank(void) { ticks++; }

/* ---- text output: a buffer of the rows in use, copied during VBLANK ---- */

#define COLS 38
#define ROWS 24
static char rows[ROWS][COLS];
/* Set by the text routines and cleared by present, so only changed rows cost time during VBLANK. */
static u8 dirty[ROWS];

static void put_text(int col, int row, const char* s) {
    /* Text is clipped at the right edge: from column 36 only two characters are stored. The row
       and the starting column must be in range. */
    char* p = &rows[row][col];
    while (*s && p < &rows[row][COLS]) *p++ = *s++;
    dirty[row] = 1;
}

static void present(void) {
    for (int row = 0; row < ROWS; row++) {
        if (!dirty[row]) continue;
        dirty[row] = 0;
        /* The map is laid out in columns of 32 cells, so a step of 32 moves one cell right. Row 6
           starts at 0x7026 and goes on at 0x7046; the added 32 skips the first column. */
        VRAM_ADDR = (u16)(0x7000 + 32 + row);
        VRAM_MOD = 32;
        for (int col = 0; col < COLS; col++) VRAM_DATA = (u16)(u8)rows[row][col];
    }
}

/* Shows the lowest digits only, so 0x12345 with 4 digits prints 2345. buf limits digits to 8. */
static void put_hex(int col, int row, u32 value, int digits) {
    char buf[9];
    buf[digits] = 0;
    while (digits--) {
        buf[digits] = "0123456789ABCDEF"[value & 15];
        value >>= 4;
    }
    put_text(col, row, buf);
}

/* Right-aligns the number in a field of 10 columns, enough for the largest u32, and blanks the
   rest so that a longer old number disappears. It writes to the row directly without clipping, so
   col may be at most 28, where the LAG counter sits. */
static void put_dec(int col, int row, u32 value) {
    char* first = &rows[row][col];
    char* p = first + 10;
    do {
        *--p = (char)('0' + value % 10);
        value /= 10;
    } while (value && p > first);
    while (p > first) *--p = ' ';
    dirty[row] = 1;
}

/* ---- byte-code machine ---- */

enum {
    OP_END,
    OP_PUSH,
    OP_DUP,
    OP_DROP,
    OP_SWAP,
    OP_ADD,
    OP_SUB,
    OP_MUL,
    OP_DIV,
    OP_MOD,
    OP_JNZ,
    OP_JMP,
    OP_LOAD,
    OP_STORE,
    OP_CALL,
    OP_RET,
    OP_NEG,
    OP_XOR,
    OP_SHL,
    OP_FRAME
};

/* sp and rp point at the next free slot, so the top of the stack is stack[sp - 1]. Jump and call
   operands are offsets from code. The interpreter checks no depth: byte-code must stay within 32
   values and 8 nested calls. */
struct vm {
    s32 stack[32];
    s32 vars[8];
    const u8* code;
    const u8* returns[8];
    int sp, rp;
    u32 steps;
};

static s32 vm_run(struct vm* m, const u8* pc) {
    s32 a, b;
    /* Only the two stacks restart; vars and steps carry over from one run to the next. The caller
       must have set code. */
    m->sp = m->rp = 0;
    for (;;) {
        m->steps++;
        switch (*pc++) {
        case OP_END: return m->sp ? m->stack[m->sp - 1] : 0;
        /* Operands are signed bytes, so 0xFF pushes -1. */
        case OP_PUSH: m->stack[m->sp++] = (s8)*pc++; break;
        case OP_DUP:
            a = m->stack[m->sp - 1];
            m->stack[m->sp++] = a;
            break;
        case OP_DROP: m->sp--; break;
        case OP_SWAP:
            a = m->stack[m->sp - 1];
            m->stack[m->sp - 1] = m->stack[m->sp - 2];
            m->stack[m->sp - 2] = a;
            break;
        case OP_ADD:
            b = m->stack[--m->sp];
            m->stack[m->sp - 1] += b;
            break;
        case OP_SUB:
            b = m->stack[--m->sp];
            m->stack[m->sp - 1] -= b;
            break;
        case OP_MUL:
            b = m->stack[--m->sp];
            m->stack[m->sp - 1] *= b;
            break;
        case OP_DIV:
            b = m->stack[--m->sp];
            /* Division by zero gives 0 here, and so does OP_MOD, instead of raising a CPU
               exception. */
            m->stack[m->sp - 1] = b ? m->stack[m->sp - 1] / b : 0;
            break;
        case OP_MOD:
            b = m->stack[--m->sp];
            m->stack[m->sp - 1] = b ? m->stack[m->sp - 1] % b : 0;
            break;
        case OP_JNZ:
            a = m->stack[--m->sp];
            /* A taken jump replaces pc with the target; otherwise the operand byte has to be
               skipped by hand. */
            if (a) pc = m->code + *pc;
            else pc++;
            break;
        case OP_JMP: pc = m->code + *pc; break;
        case OP_LOAD: m->stack[m->sp++] = m->vars[*pc++ & 7]; break;
        case OP_STORE: m->vars[*pc++ & 7] = m->stack[--m->sp]; break;
        case OP_CALL:
            /* pc still points at the operand, so the return address is one byte further. */
            m->returns[m->rp++] = pc + 1;
            pc = m->code + *pc;
            break;
        case OP_RET: pc = m->returns[--m->rp]; break;
        case OP_NEG: m->stack[m->sp - 1] = -m->stack[m->sp - 1]; break;
        case OP_XOR:
            b = m->stack[--m->sp];
            m->stack[m->sp - 1] ^= b;
            break;
        case OP_SHL:
            b = m->stack[--m->sp];
            /* The mask keeps the count between 0 and 31, the range in which C defines a 32-bit
               shift. */
            m->stack[m->sp - 1] <<= (b & 31);
            break;
        case OP_FRAME: m->stack[m->sp++] = (s32)frame; break;
        default: return -1;
        }
    }
}

/* sum of (frame % 97) * i / 3 for i = 1..4, then a call to a sub-program */
static const u8 program[] = {
    OP_PUSH,  0,       OP_STORE, 0, /* 0: acc = 0 */
    OP_PUSH,  4,       OP_STORE, 1, /* 4: i = 4 */
    OP_FRAME, OP_PUSH, 97,       OP_MOD,   OP_LOAD, 1,        OP_MUL,   OP_PUSH,
    3,        OP_DIV,                                                      /* 8 */
    OP_LOAD,  0,       OP_ADD,   OP_STORE, 0,                              /* 18 */
    OP_LOAD,  1,       OP_PUSH,  1,        OP_SUB,  OP_DUP,   OP_STORE, 1, /* 23 */
    OP_JNZ,   8,                                                           /* 31 */
    OP_CALL,  38,                                                          /* 33 */
    OP_LOAD,  0,       OP_END,                                             /* 35 */
    OP_LOAD,  0,       OP_PUSH,  5,        OP_SHL,  OP_FRAME, OP_XOR,   OP_NEG,
    OP_STORE, 2,                                                                /* 38 */
    OP_PUSH,  7,       OP_PUSH,  9,        OP_SWAP, OP_SUB,   OP_DROP,  OP_RET, /* 48 */
};

/* ---- recursion and division ---- */

static u32 fib(u32 n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }

/* Euclid's method. If a is smaller, the first step swaps the two: (120, 1260) goes to (1260, 120),
   (120, 60) and (60, 0), giving 60. */
static u32 gcd(u32 a, u32 b) { return b ? gcd(b, a % b) : a; }

static s32 sort_data[16];

/* Sorts v[lo..hi], both ends included. The scans stop at values equal to the pivot, which keeps
   them inside the range. */
static void quicksort(s32* v, int lo, int hi) {
    if (lo >= hi) return;
    s32 pivot = v[(lo + hi) / 2];
    int i = lo, j = hi;
    while (i <= j) {
        while (v[i] < pivot) i++;
        while (v[j] > pivot) j--;
        if (i <= j) {
            /* Swapping even when i equals j moves both indexes on, so the loop ends with
               duplicates too. Afterwards i > j, and the two recursive calls cover separate parts. */
            s32 t = v[i];
            v[i++] = v[j];
            v[j--] = t;
        }
    }
    quicksort(v, lo, j);
    quicksort(v, i, hi);
}

/* Evaluates "a op b" pairs through a recursive descent over a token list. */
struct parser {
    /* The single read position shared by expr, term and atom: each consumes what it recognises and
       leaves the next character for its caller. */
    const char* p;
};
static s32 expr(struct parser* ps);
static s32 atom(struct parser* ps) {
    if (*ps->p == '(') {
        ps->p++;
        s32 v = expr(ps);
        /* Steps over the closing bracket without testing it, so the input must be well formed. */
        ps->p++;
        return v;
    }
    s32 v = 0;
    while (*ps->p >= '0' && *ps->p <= '9') v = v * 10 + (*ps->p++ - '0');
    return v;
}
static s32 term(struct parser* ps) {
    s32 v = atom(ps);
    while (*ps->p == '*' || *ps->p == '/') {
        char op = *ps->p++;
        s32 r = atom(ps);
        /* Works left to right, so 1000/(3+4)*2 is 142 * 2 = 284. A zero divisor yields 0. */
        v = op == '*' ? v * r : (r ? v / r : 0);
    }
    return v;
}
static s32 expr(struct parser* ps) {
    s32 v = term(ps);
    while (*ps->p == '+' || *ps->p == '-') {
        char op = *ps->p++;
        /* Reading a whole term first gives * and / their precedence: 12+34*2 adds 12 and 68 to get
           80. */
        s32 r = term(ps);
        v = op == '+' ? v + r : v - r;
    }
    return v;
}

/* Setting the lowest bit of b keeps the divisor from being 0. With a = 100 and b = 6 it divides by
   7, and 14 + 2 gives 16. */
static u16 mix16(u16 a, u16 b) { return (u16)(a / (b | 1)) + (u16)(a % (b | 1)); }

/* ---- objects with behaviour callbacks ---- */

struct object;
typedef void (*behaviour)(struct object*);
/* The two callbacks hold the object's state: a think function changes behaviour by storing another
   function in its own object. */
struct object {
    behaviour think;
    behaviour draw;
    s16 x, vx;
    u32 value;
};

static struct object objects[6];

/* The subtraction recovers the object's index, so o must point into objects. Each object gets 6
   columns: 4 digits from column 2 + 6 * index, with room before them for the mark. */
static void draw_plain(struct object* o) { put_hex(2 + (o - objects) * 6, 20, o->value, 4); }
static void draw_marked(struct object* o) {
    put_text(1 + (o - objects) * 6, 20, "*");
    draw_plain(o);
}

static void think_walk(struct object* o);
static void think_bounce(struct object* o);
static void think_count(struct object* o);

static void think_walk(struct object* o) {
    o->x += o->vx;
    /* A negative x is sign-extended, so adding it modulo 2^32 lowers value. */
    o->value += (u32)o->x;
    if (o->x > 200) o->think = think_bounce;
}

/* Lasts one frame: it turns the object round, steps back and hands over to think_count. */
static void think_bounce(struct object* o) {
    o->vx = (s16)-o->vx;
    o->x += o->vx;
    o->think = think_count;
    o->draw = draw_marked;
}

static void think_count(struct object* o) {
    o->value = o->value * 3 + 1;
    /* x serves as a timer here. Object 0 walks to 201, bounces back to 200 and then counts 61
       frames to 261 before it walks again from 0. */
    if (++o->x > 260) {
        o->x = 0;
        o->think = think_walk;
        o->draw = draw_plain;
    }
}

static void objects_init(void) {
    for (int i = 0; i < 6; i++) {
        objects[i].think = think_walk;
        objects[i].draw = draw_plain;
        objects[i].x = (s16)(i * 30);
        objects[i].vx = (s16)(i + 1);
        objects[i].value = (u32)i;
    }
}

void for_each(void* items, int count, int size, void (*fn)(void*, void*), void* arg);
/* The cast lets callbacks take a struct object* directly. It relies on such pointers being passed
   the same way as void*. */
#define for_each_object(fn, arg) \
    for_each(objects, 6, sizeof(struct object), (void (*)(void*, void*))(fn), arg)

static void run_think(struct object* o, void* arg) {
    (void)arg;
    o->think(o);
}
static void run_draw(struct object* o, void* arg) {
    (void)arg;
    o->draw(o);
}
static void sum_value(struct object* o, void* arg) { *(u32*)arg += o->value; }

/* ---- a table of handlers, picked by the frame number ---- */

static u32 h_square(u32 v) { return v * v; }
static u32 h_halve(u32 v) { return v / 2; }
static u32 h_digits(u32 v) {
    u32 n = 0;
    /* Counts before dividing, so 0 has one digit. */
    do n++;
    while (v /= 10);
    return n;
}
static u32 h_reverse(u32 v) {
    u32 r = 0;
    for (int i = 0; i < 32; i++, v >>= 1) r = r << 1 | (v & 1);
    return r;
}
/* The index is masked with 3 in task_text, so the table must keep exactly four entries or the mask
   must change with it. */
static u32 (*const handlers[])(u32) = {h_square, h_halve, h_digits, h_reverse};

/* A dense switch naming the day of a 12-frame cycle. */
static const char* phase_name(u32 f) {
    /* Every name is padded to 8 characters, so each one fully covers the name before it. */
    switch (f % 12) {
    case 0: return "DAWN    ";
    case 1: return "MORNING ";
    case 2: return "FORENOON";
    case 3: return "NOON    ";
    case 4: return "AFTNOON ";
    case 5: return "TEATIME ";
    case 6: return "DUSK    ";
    case 7: return "EVENING ";
    case 8: return "NIGHT   ";
    case 9: return "MIDNIGHT";
    case 10: return "SMALLHRS";
    default: return "PREDAWN ";
    }
}

/* Events of the frame: a dense switch with work in every case. */
static u32 event_total;
/* event_total carries over between calls and frames, so the result depends on the order of the
   events. */
static void event(u32 kind, u32 arg) {
    switch (kind) {
    case 0: event_total += arg; break;
    case 1: event_total -= arg / 3; break;
    case 2: event_total ^= arg << 3; break;
    case 3: event_total = event_total * 5 + arg; break;
    case 4: event_total >>= 1; break;
    case 5: event_total |= 0x100; break;
    case 6: event_total &= ~arg; break;
    /* The mask bounds the recursion at fib(7) = 13. */
    case 7: event_total += fib(arg & 7); break;
    /* arg | 1 is never 0, so the total cannot become 0 here; from 0 it becomes arg | 1. */
    case 8: event_total = gcd(event_total, arg | 1); break;
    case 9: event_total += arg % 7; break;
    default: event_total++; break;
    }
}

/* Without spaces, which the parser does not skip. The four entries match the frame & 3 that picks
   one. */
static const char* const sums[] = {"12+34*2", "(100-7)/3+8", "9*9*9-(5+5)", "1000/(3+4)*2"};

static struct vm machine;
static u32 lag;

/* ---- the frame's tasks, run in turn from a list kept in work RAM ---- */

static void task_header(void) {
    put_dec(12, 6, frame);
    put_text(24, 6, phase_name(frame));
    put_dec(28, 4, lag);
}

static void task_vm(void) {
    machine.code = program;
    /* In frame 10 the loop adds 13, 10, 6 and 3, so this shows 00000020. The sub-program then
       stores -((32 << 5) ^ 10) = -1034 in vars[2]. */
    put_hex(12, 8, (u32)vm_run(&machine, program), 8);
    put_hex(22, 8, (u32)machine.vars[2], 8);
    put_hex(12, 9, machine.steps, 6);
}

static void task_numbers(void) {
    put_dec(12, 11, fib(3 + frame % 6));
    put_hex(12, 12, gcd(frame * 84 + 36, 1260), 4);
    put_hex(24, 12, mix16((u16)(frame * 77), (u16)(frame % 40)), 4);
}

static void task_sort(void) {
    /* Refills the array with values from -512 to 511 that depend on the frame; after sorting, the
       two printed ends are the smallest and largest. */
    for (int i = 0; i < 16; i++)
        sort_data[i] = (s32)((frame + 1) * (u32)(i * 7919 + 13) & 1023) - 512;
    quicksort(sort_data, 0, 15);
    put_hex(12, 13, (u32)sort_data[0], 8);
    put_hex(22, 13, (u32)sort_data[15], 8);
}

static void task_text(void) {
    struct parser ps = {sums[frame & 3]};
    put_dec(12, 15, (u32)expr(&ps));
    /* Moves to the next handler every 16 frames; frame 16 uses h_halve and shows 8. */
    put_hex(12, 16, handlers[(frame >> 4) & 3](frame), 8);
}

static void task_objects(void) {
    /* All objects think before any is drawn, so a draw function replaced by think_bounce or
       think_count already applies in the same frame. */
    for_each_object(run_think, 0);
    for_each_object(run_draw, 0);
    u32 total = 0;
    for_each_object(sum_value, &total);
    put_hex(12, 18, total, 8);
}

static void task_events(void) {
    /* The kinds are 5 apart modulo 11, so the four differ; frame 0 gives 0, 5, 10 and 4. */
    for (u32 k = 0; k < 4; k++) event((frame + k * 5) % 11, frame + k);
    put_hex(12, 22, event_total, 8);
}

struct task {
    void (*run)(void);
    u16 mask; /* runs when (frame & mask) == phase */
    u16 phase;
};
static struct task tasks[8];
static int task_count;

static void task_add(void (*run)(void), u16 mask, u16 phase) {
    /* A ninth task is dropped silently; main adds seven. */
    if (task_count == 8) return;
    tasks[task_count].run = run;
    tasks[task_count].mask = mask;
    tasks[task_count].phase = phase;
    task_count++;
}

static void run_tasks(void) {
    /* Tasks run in the order they were added. Mask 0 with phase 0 matches every frame, and mask 1
       with phase 1 only odd ones. */
    for (struct task* t = tasks; t < tasks + task_count; t++)
        if ((frame & t->mask) == t->phase) t->run();
}

int main(void) {
    static const u16 colours[] = {0x0000, 0x7FFF, 0x0000, 0x0F80};
    VIDEO_MODE = 0;
    for (int i = 0; i < 4; i++) PALETTE[i] = colours[i];
    PALETTE[4095] = 0x0115;
    VRAM_ADDR = 0x7000;
    VRAM_MOD = 1;
    /* Fills 0x500 cells, 40 columns of 32, with spaces. The buffer is set to spaces below as well,
       so its rows need no dirty mark yet. */
    for (int i = 0; i < 0x500; i++) VRAM_DATA = 0x20;
    for (int r = 0; r < ROWS; r++)
        for (int c = 0; c < COLS; c++) rows[r][c] = ' ';

    put_text(10, 3, "CALC DEMO");
    put_text(2, 6, "FRAME");
    put_text(24, 4, "LAG");
    put_text(2, 8, "VM");
    put_text(2, 9, "VM STEPS");
    put_text(2, 11, "FIB");
    put_text(2, 12, "GCD MIX");
    put_text(2, 13, "SORT");
    put_text(2, 15, "EXPR");
    put_text(2, 16, "HANDLER");
    put_text(2, 18, "OBJECTS");
    put_text(2, 22, "EVENTS");
    objects_init();
    task_add(task_header, 0, 0);
    task_add(task_vm, 0, 0);
    task_add(task_numbers, 0, 0);
    /* On even frames the SORT row stays as it is, since nothing marks it dirty. */
    task_add(task_sort, 1, 1);
    task_add(task_text, 0, 0);
    task_add(task_objects, 0, 0);
    task_add(task_events, 0, 0);

    /* Clears pending interrupt requests before the next steps let interrupts through. */
    IRQ_ACK = 7;
    /* Read while interrupts are still masked, so the first VBLANK counts as a change and ends the
       wait. */
    u32 woken = ticks;
    /* Stays in supervisor mode and lowers the interrupt mask to 0. The memory clobber keeps the
       compiler from moving memory accesses across this point. */
    __asm__ volatile("move.w #0x2000,%%sr" ::: "memory");
    for (;;) {
        while (ticks == woken) __asm__ volatile("stop #0x2000");
        /* Comes first after waking, while VBLANK still lasts, and shows the text prepared by the
           previous pass. */
        present();
        WATCHDOG = 0;
        /* A pass that fits in its frame sees exactly one new tick. If woken was 100 and ticks is
           now 102, the pass overran; lag counts such passes, not the frames lost. */
        if (ticks != woken + 1) lag++;
        woken = ticks;
        frame++;
        run_tasks();
    }
}
