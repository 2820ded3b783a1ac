/* A demo written the way C++ compiles: classes as structs whose first
 * member points to a table of virtual functions, static objects and their
 * tables initialised in .data (copied to work RAM at start-up), virtual
 * calls through those tables, and a table of handlers filled in by the
 * program. */
#include "text.h"

/* Animates four shapes, feeds a stream of events to four listeners and runs one of four handlers
   per frame, printing the results. Shapes and listeners are called through the table each object
   points to, so main never tests what kind it holds. Each pass of main waits for a frame, advances
   the counter, steps and prints the shapes, sends the events and then prints the reports. The
   frame counter picks the listeners, the event values and the handler. */
static u32 frame;

/* ---- shapes ---- */

struct shape;
/* The tables below are filled by position, so a changed order here must be repeated in each of
   them. */
struct shape_vtable {
    void (*step)(struct shape*);
    u32 (*area)(const struct shape*);
    u32 (*perimeter)(const struct shape*);
    const char* (*name)(const struct shape*);
    void (*destroy)(struct shape*);
};
struct shape {
    const struct shape_vtable* vt;
    s16 x, y;
    u16 size;
    u16 age;
};

static void shape_step(struct shape* s) {
    s->x = (s16)(s->x + 1);
    s->age++;
}
/* Nothing is freed: the shape stays in scene and its age starts again from 0. */
static void shape_destroy(struct shape* s) { s->age = 0; }

static u32 square_area(const struct shape* s) { return (u32)s->size * s->size; }
static u32 square_perimeter(const struct shape* s) { return 4u * s->size; }
static const char* square_name(const struct shape* s) {
    (void)s;
    return "SQUARE  ";
}

/* 355/113 stands for pi, multiplied first to keep precision: size 7 gives 49 * 355 / 113 = 153.
   The product fits 32 bits up to size 3478. */
static u32 circle_area(const struct shape* s) { return (u32)s->size * s->size * 355u / 113u; }
static u32 circle_perimeter(const struct shape* s) { return (u32)s->size * 710u / 113u; }
static const char* circle_name(const struct shape* s) {
    (void)s;
    return "CIRCLE  ";
}
static void circle_step(struct shape* s) {
    /* Called directly, since going through s->vt->step would come straight back here. */
    shape_step(s);
    /* Adds -1, 0, 1 or 2 by age, a net rise of 2 over four steps. */
    s->y = (s16)(s->y + (s->age & 3) - 1);
}

static u32 triangle_area(const struct shape* s) { return (u32)s->size * s->size / 2u; }
/* Integer arithmetic for 3.25 times the size: 9 gives 27 + 2 = 29. */
static u32 triangle_perimeter(const struct shape* s) { return 3u * s->size + (s->size >> 2); }
static const char* triangle_name(const struct shape* s) {
    (void)s;
    return "TRIANGLE";
}
static void triangle_step(struct shape* s) {
    shape_step(s);
    /* Tests the age shape_step has just raised, so growth comes at 50, 100 and so on up to 500,
       before main resets it. */
    if (s->age % 50 == 0) s->size = (u16)(s->size + 1);
}

struct shape_vtable square_vtable = {shape_step, square_area, square_perimeter, square_name,
                                     shape_destroy};
struct shape_vtable circle_vtable = {circle_step, circle_area, circle_perimeter, circle_name,
                                     shape_destroy};
struct shape_vtable triangle_vtable = {triangle_step, triangle_area, triangle_perimeter,
                                       triangle_name, shape_destroy};

struct shape square_a = {&square_vtable, 10, 20, 5, 0};
struct shape circle_a = {&circle_vtable, 40, 60, 7, 0};
struct shape triangle_a = {&triangle_vtable, 80, 30, 9, 0};
struct shape circle_b = {&circle_vtable, 12, 90, 3, 0};
struct shape* scene[] = {&square_a, &circle_a, &triangle_a, &circle_b};

/* ---- a stream of events sent to listeners ---- */

struct listener;
/* Two data words precede the function pointers, so the first function sits at offset 4. */
struct listener_vtable {
    u16 kind;
    u16 flags;
    void (*on_event)(struct listener*, u32 event);
    u32 (*report)(const struct listener*);
};
struct listener {
    const struct listener_vtable* vt;
    /* Each listener kind gives this its own meaning: a count, a sum, a maximum or a hash. */
    u32 total;
};

static void count_event(struct listener* l, u32 event) {
    (void)event;
    l->total++;
}
static u32 count_report(const struct listener* l) { return l->total; }
static void sum_event(struct listener* l, u32 event) { l->total += event; }
static u32 sum_report(const struct listener* l) { return l->total & 0xFFFF; }
static void max_event(struct listener* l, u32 event) {
    if (event > l->total) l->total = event;
}
static u32 max_report(const struct listener* l) { return l->total; }
/* Depends on the order of events and wraps modulo 2^32. From 0, an event of 3 leaves 99, which the
   report shows as 0 after its shift. */
static void hash_event(struct listener* l, u32 event) { l->total = (l->total ^ event) * 33u; }
static u32 hash_report(const struct listener* l) { return l->total >> 8; }

struct listener_vtable counter_vtable = {1, 0, count_event, count_report};
struct listener_vtable summer_vtable = {2, 0, sum_event, sum_report};
struct listener_vtable maximum_vtable = {3, 0, max_event, max_report};
struct listener_vtable hasher_vtable = {4, 1, hash_event, hash_report};

struct listener listeners[] = {
    {&counter_vtable, 0}, {&summer_vtable, 0}, {&maximum_vtable, 0}, {&hasher_vtable, 0}};

/* ---- handlers chosen by the program at start-up ---- */

static u32 h_fold(u32 v) { return (v >> 16) ^ (v & 0xFFFF); }
/* Copies the low half into the high half, added to what was there: 0x1234 becomes 0x12341234. */
static u32 h_spread(u32 v) { return v * 0x00010001u; }
static u32 h_ones(u32 v) {
    u32 n = 0;
    for (; v; v >>= 1) n += v & 1;
    return n;
}
/* Swaps the outer bytes and drops the middle two: 0x12345678 gives 0x78000012. */
static u32 h_mirror(u32 v) { return (v & 0xFF) << 24 | (v >> 24); }
static u32 (*handlers[4])(u32);
static void handlers_init(void) {
    u32 (*const order[])(u32) = {h_fold, h_spread, h_ones, h_mirror};
    /* Stored rotated by one: h_spread is first and h_fold last. */
    for (int i = 0; i < 4; i++) handlers[i] = order[(i + 1) & 3];
}

int main(void) {
    screen_init();
    handlers_init();
    put_text(10, 3, "VTABLE DEMO");
    put_text(2, 6, "FRAME");
    put_text(24, 4, "LAG");
    put_text(2, 16, "LISTENERS");
    put_text(2, 20, "HANDLER");
    u32 lag = 0;
    for (;;) {
        if (next_frame() != 1) lag++;
        frame++;
        put_dec(12, 6, frame);
        put_dec(28, 4, lag);
        for (int i = 0; i < 4; i++) {
            struct shape* s = scene[i];
            s->vt->step(s);
            put_text(2, 8 + i * 2, s->vt->name(s));
            put_hex(12, 8 + i * 2, s->vt->area(s), 6);
            put_hex(20, 8 + i * 2, s->vt->perimeter(s), 4);
            put_dec(24, 8 + i * 2, (u32)s->x);
            /* Happens at age 501, so the cycle lasts 501 frames. */
            if (s->age > 500) s->vt->destroy(s);
        }
        for (u32 k = 0; k < 6; k++) {
            /* Six events go round four listeners, so the first two reached get a second one. On
               frame 1, listener 1 receives 1 and 5. */
            struct listener* l = &listeners[(frame + k) & 3];
            /* A listener with flags set, here the hasher, hears events on odd frames only. */
            if (l->vt->flags == 0 || (frame & 1)) l->vt->on_event(l, frame * (k + 1));
        }
        for (int i = 0; i < 4; i++)
            put_hex(12 + i * 6, 17, listeners[i].vt->report(&listeners[i]), 5);
        put_hex(12, 20, handlers[frame & 3](frame * 2654435761u), 8);
    }
}
