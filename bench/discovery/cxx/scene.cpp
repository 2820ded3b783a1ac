// A demo written the way a homebrew author writes C++ for the board:
// freestanding, no exceptions or RTTI, a class hierarchy with virtual
// functions (pure ones, virtual destructors, a class with two bases and so
// this-adjusting thunks), objects made by static constructors from
// .init_array and by a class's own operator new, templates, lambdas turned
// into function pointers, callbacks bound to member functions, a state
// machine of member-function pointers (one of them virtual) and switches
// dense enough for jump tables.
extern "C" {
#include "../c/text.h"
}

using size_t = decltype(sizeof 0);

// ---- the run-time support a freestanding program brings itself ----

extern "C" void __cxa_pure_virtual() {
    // There is nowhere to return to, so the program stops here. Actor::operator new uses it for
    // the same purpose.
    for (;;) {}
}
// Reports success but records nothing, so destructors of static objects do not run; main never
// returns, so none are due.
extern "C" int __cxa_atexit(void (*)(void*), void*, void*) { return 0; }
void* __dso_handle;
// Virtual destructors make the compiler refer to a global delete even where no object is freed
// that way.
void operator delete(void*) noexcept {}
void operator delete(void*, size_t) noexcept {}

static u32 frame;

// ---- templates ----

template <typename T>
constexpr T clamp(T v, T lo, T hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

// Fixed point with F fraction bits.
template <int F>
struct Fixed {
    s32 raw;
    // Multiplies rather than shifts, so a negative whole number is well defined.
    static constexpr Fixed from(s32 whole) { return Fixed{whole * (1 << F)}; }
    Fixed operator+(Fixed o) const { return Fixed{raw + o.raw}; }
    Fixed operator-(Fixed o) const { return Fixed{raw - o.raw}; }
    // Shifts each operand before multiplying to stay within 32 bits, at the cost of low bits. In
    // Fix8, 1.5 * 2 is (384 >> 4) * (512 >> 4) = 24 * 32 = 768, which is 3.0.
    Fixed operator*(Fixed o) const { return Fixed{(raw >> (F / 2)) * (o.raw >> (F - F / 2))}; }
    Fixed& operator+=(Fixed o) {
        raw += o.raw;
        return *this;
    }
    bool operator<(Fixed o) const { return raw < o.raw; }
    s32 whole() const { return raw >> F; }
};
using Fix8 = Fixed<8>;

// Holds the last N values; once full, a push overwrites the oldest.
template <typename T, unsigned N>
class Ring {
public:
    void push(T v) {
        data_[head_] = v;
        head_ = (head_ + 1) % N;
        if (count_ < N) count_++;
    }
    template <typename Fn>
    void each(Fn fn) const {
        // Visits oldest first. Adding N before taking count_ away keeps the unsigned index from
        // going below zero: with N 16, head_ 3 and a full ring, it starts at 3.
        for (unsigned i = 0; i < count_; i++) fn(data_[(head_ + N - count_ + i) % N]);
    }
    T fold(T start, T (*op)(T, T)) const {
        // The lambda captures start by reference, so each call builds on the last result.
        each([&](T v) { start = op(start, v); });
        return start;
    }
    unsigned size() const { return count_; }

private:
    T data_[N];
    unsigned head_ = 0, count_ = 0;
};

template <typename T, typename Less>
void insertion_sort(T* a, int n, Less less) {
    for (int i = 1; i < n; i++) {
        T v = a[i];
        int j = i - 1;
        // j is tested before a[j] is read. With a strict less, equal elements keep their order.
        while (j >= 0 && less(v, a[j])) {
            a[j + 1] = a[j];
            j--;
        }
        a[j + 1] = v;
    }
}

// ---- a class hierarchy ----

class Listener {
public:
    virtual void on_event(u32 event) = 0;
    virtual u32 heard() const { return 0; }

protected:
    // Protected and not virtual: nobody outside can delete through a Listener pointer, so no table
    // entry is needed.
    ~Listener() = default;
};

class Actor {
public:
    // Every actor enters the list as it is constructed, at the front, so the list runs newest
    // first.
    Actor(const char* name, s16 x, s16 y) : name_(name), x_(x), y_(y) { link(); }
    // Virtual, so that deleting through an Actor pointer runs the whole object's destructor and
    // passes its size on.
    virtual ~Actor() { unlink(); }
    virtual void update() = 0;
    virtual const char* kind() const = 0;
    virtual u32 value() const { return (u32)(x_ * 3 + y_); }

    const char* name() const { return name_; }
    s16 x() const { return x_; }
    s16 y() const { return y_; }
    Actor* next() const { return next_; }
    static Actor* first() { return first_; }
    static unsigned live() { return live_; }

    // Actors come from a pool of equal slots, not a heap.
    static void* operator new(size_t size);
    static void operator delete(void* p, size_t size);

protected:
    const char* name_;
    s16 x_, y_;

private:
    void link() {
        next_ = first_;
        first_ = this;
        live_++;
    }
    void unlink() {
        // Walks the links rather than the actors, so removing the first one needs no special case.
        for (Actor** p = &first_; *p; p = &(*p)->next_)
            if (*p == this) {
                *p = next_;
                live_--;
                return;
            }
    }
    Actor* next_;
    static Actor* first_;
    static unsigned live_;
};
// Zeroed before any constructor runs, which the static actors below depend on when they link
// themselves.
Actor* Actor::first_;
unsigned Actor::live_;

// A free slot uses its own first bytes as the list link, so the free list takes no extra memory.
union Slot {
    Slot* next;
    u32 words[12];
};
static Slot pool[8];
static Slot* free_slots;
static u16 pool_used;

void* Actor::operator new(size_t size) {
    if (size > sizeof(Slot)) __cxa_pure_virtual();
    // Freed slots go out again first, last freed first. Director::shuffle deletes its actor before
    // making another, so it keeps getting the same slot.
    if (free_slots) {
        Slot* s = free_slots;
        free_slots = s->next;
        return s;
    }
    return &pool[pool_used++ & 7];
}

void Actor::operator delete(void* p, size_t) {
    Slot* s = static_cast<Slot*>(p);
    s->next = free_slots;
    free_slots = s;
}

class Walker : public Actor {
public:
    Walker(const char* name, s16 x, s16 y, s16 dx) : Actor(name, x, y), dx_(dx) {}
    void update() override {
        // Moves first and tests afterwards, so x may stand past an edge: from 10 in steps of 2 it
        // reaches 302 before dx_ becomes -2.
        x_ = (s16)(x_ + dx_);
        if (x_ < 0 || x_ > 300) dx_ = (s16)-dx_;
    }
    const char* kind() const override { return "WALK"; }

protected:
    s16 dx_;
};

class Bouncer : public Walker {
public:
    Bouncer(const char* name, s16 x, s16 y) : Walker(name, x, y, 3), vy_(Fix8::from(0)) {}
    void update() override {
        // The qualified name calls Walker's version directly; a plain update() would call this
        // function again.
        Walker::update();
        vy_ += Fix8{40};
        // y_ holds whole pixels only, so the fraction is lost each time. From rest, y_ does not
        // move until vy_ passes 256 raw, on the seventh update.
        Fix8 y = Fix8::from(y_) + vy_;
        if (Fix8::from(200) < y) {
            y = Fix8::from(200);
            // Turns the speed round and damps it. The multiply cuts 230 to 14 sixteenths, so a raw
            // speed of 1280 comes back as -(80 * 14) = -1120.
            vy_ = Fix8{0} - vy_ * Fix8{230};
        }
        y_ = (s16)y.whole();
    }
    const char* kind() const override { return "BNCE"; }
    u32 value() const override { return (u32)(vy_.raw & 0xFFFF); }

private:
    Fix8 vy_;
};

static const s8 sine16[16] = {0, 12, 22, 29, 32, 29, 22, 12, 0, -12, -22, -29, -32, -29, -22, -12};

class Spinner : public Actor {
public:
    Spinner(const char* name, s16 x, s16 y, u8 speed) : Actor(name, x, y), speed_(speed) {}
    void update() override { angle_ = (u8)(angle_ + speed_); }
    const char* kind() const override { return "SPIN"; }
    u32 value() const override {
        // The top four bits of the angle pick the entry, and four entries on is a quarter turn.
        // For SPINNER at angle 64, x is 150 + 32 and y is 100 + 0, packed as 0x00B60064.
        return (u32)(x_ + sine16[(angle_ >> 4) & 15]) << 16 | (u16)(y_ + sine16[((angle_ >> 4) + 4) & 15]);
    }

private:
    u8 angle_ = 0, speed_;
};

// Two bases: calls through the Listener part go through thunks that move
// `this` back to the whole object.
class Blinker : public Actor, public Listener {
public:
    Blinker(const char* name, s16 x, s16 y) : Actor(name, x, y) {}
    void update() override {
        // on_event can shorten period_ below the time already counted, so the test is >= and the
        // light still changes at the next update.
        if (++timer_ >= period_) {
            timer_ = 0;
            lit_ = !lit_;
        }
    }
    const char* kind() const override { return lit_ ? "LIT " : "DARK"; }
    void on_event(u32 event) override {
        heard_++;
        // Gives a period of 4 to 19 updates.
        period_ = (u8)(4 + (event & 15));
    }
    u32 heard() const override { return heard_; }

private:
    u8 timer_ = 0, period_ = 8;
    bool lit_ = false;
    u32 heard_ = 0;
};

class Tally final : public Listener {
public:
    // Order matters in this hash: from 7, a first event of 1 makes 7 * 31 + 1 = 218.
    void on_event(u32 event) override { sum_ = sum_ * 31u + event; }
    u32 heard() const override { return sum_; }

private:
    u32 sum_ = 7;
};

// ---- objects made by static constructors ----

// A table worked out at start-up, not in the ROM.
struct Squares {
    u16 v[32];
    // Sums the odd numbers instead of multiplying: v[3] is 1 + 3 + 5 = 9. The largest entry, 961,
    // fits easily.
    Squares() {
        u16 odd = 1, sum = 0;
        for (int i = 0; i < 32; i++) {
            v[i] = sum;
            sum = (u16)(sum + odd);
            odd = (u16)(odd + 2);
        }
    }
};
static Squares squares;

// Constructors run in the order written here, so the list reads blinker, spinner, bouncer, walker.
static Walker walker("WALKER", 10, 40, 2);
static Bouncer bouncer("BOUNCER", 60, 20);
static Spinner spinner("SPINNER", 150, 100, 11);
static Blinker blinker("BLINKER", 200, 60);
static Tally tally;

static Listener* listeners[2];
struct Hookup {
    Hookup() {
        // Converting to Listener* moves the pointer to the second base inside blinker.
        listeners[0] = &blinker;
        listeners[1] = &tally;
    }
};
static Hookup hookup;

// ---- a byte-code machine with a dense switch ----

enum Op : u8 {
    PUSH, DUP, DROP, SWAP, OVER, ADD, SUB, MUL, AND_, OR_, XOR_, SHL, SHR, NEG, INC, DEC,
    ROT, JNZ, JMP, FRAME, SQR, HALT
};

// Interprets byte code on a 16-entry stack, where sp is the index of the top and the first push
// lands in st[1]. Code must keep sp within 0 to 15 and reach HALT. steps is added to and not
// reset, so it counts over all runs.
static s32 vm_run(const u8* code, u32* steps) {
    s32 st[16];
    int sp = 0;
    unsigned pc = 0;
    st[0] = 0;
    for (;;) {
        ++*steps;
        s32 t;
        switch (static_cast<Op>(code[pc++])) {
        // The operand byte is sign-extended, so constants run from -128 to 127.
        case PUSH: st[++sp] = (s8)code[pc++]; break;
        case DUP: st[sp + 1] = st[sp]; sp++; break;
        case DROP: sp--; break;
        case SWAP: t = st[sp]; st[sp] = st[sp - 1]; st[sp - 1] = t; break;
        case OVER: st[sp + 1] = st[sp - 1]; sp++; break;
        // Binary operators drop the top but still read it at sp + 1; the left operand is the lower
        // one, which matters for SUB.
        case ADD: sp--; st[sp] += st[sp + 1]; break;
        case SUB: sp--; st[sp] -= st[sp + 1]; break;
        case MUL: sp--; st[sp] *= st[sp + 1]; break;
        case AND_: sp--; st[sp] &= st[sp + 1]; break;
        case OR_: sp--; st[sp] |= st[sp + 1]; break;
        case XOR_: sp--; st[sp] ^= st[sp + 1]; break;
        case SHL: st[sp] <<= 1; break;
        case SHR: st[sp] >>= 1; break;
        case NEG: st[sp] = -st[sp]; break;
        case INC: st[sp]++; break;
        case DEC: st[sp]--; break;
        case ROT:
            // Brings the third entry up: a b c becomes b c a.
            t = st[sp - 2];
            st[sp - 2] = st[sp - 1];
            st[sp - 1] = st[sp];
            st[sp] = t;
            break;
        case JNZ:
            t = st[sp--];
            // pc stands on the target byte here, so a jump not taken must step over it. Targets
            // are absolute offsets in one byte.
            pc = t ? code[pc] : pc + 1;
            break;
        case JMP: pc = code[pc]; break;
        case FRAME: st[++sp] = (s32)(frame & 15); break;
        // Looks the square up instead of multiplying; the mask limits the input to 0 to 31.
        case SQR: st[sp] = squares.v[st[sp] & 31]; break;
        case HALT: return st[sp];
        default: return -1;
        }
    }
}

// The sum of k * k + k for k from the frame number (0 to 15) down to 1,
// mixed with a constant.
static const u8 program[] = {
    PUSH, 0, FRAME,      // acc n
    DUP, JNZ, 8,         // 3: loop while n
    JMP, 18,
    DUP, SQR, OVER, ADD, // 8: acc n n*n+n
    ROT, ADD, SWAP,      // acc' n
    DEC, JMP, 3,
    DROP, PUSH, 0x5A, XOR_, SHL, HALT, // 18
};

// ---- callbacks: plain function pointers, some bound to member functions ----

struct Timer {
    // left must start at 1 or more, because run_timers decrements before testing and 0 would wrap
    // to 65535.
    u16 period, left;
    void (*fire)(void* ctx);
    void* ctx;
};

// The member is a template argument, so each use becomes a plain function that fits Timer::fire. p
// must point to a T.
template <class T, void (T::*M)()>
void call_member(void* p) {
    (static_cast<T*>(p)->*M)();
}

class Scoreboard {
public:
    void tick() { ticks_++; }
    // The tick timer comes first in the table, so ticks_ already counts this frame: the first
    // bonus, on frame 37, adds 100 + 5.
    void bonus() { score_ += 100 + (ticks_ & 7); }
    void reset() { score_ = score_ / 2; }
    u32 score() const { return score_; }
    u32 ticks() const { return ticks_; }

private:
    u32 ticks_ = 0, score_ = 0;
};
static Scoreboard board;

static u32 beeps;
static void beep(void* ctx) { *static_cast<u32*>(ctx) += 1; }

static Timer timers[] = {
    {1, 1, call_member<Scoreboard, &Scoreboard::tick>, &board},
    {37, 37, call_member<Scoreboard, &Scoreboard::bonus>, &board},
    {250, 250, call_member<Scoreboard, &Scoreboard::reset>, &board},
    {13, 13, beep, &beeps},
};

static void run_timers() {
    for (Timer& t : timers)
        if (--t.left == 0) {
            t.left = t.period;
            t.fire(t.ctx);
        }
}

// Captureless lambdas as a table of function pointers.
static u32 (*const mixers[])(u32) = {
    [](u32 v) { return (v >> 16) ^ (v & 0xFFFF); },
    [](u32 v) { return v * 0x00010001u; },
    [](u32 v) {
        u32 n = 0;
        // Clears the lowest set bit each time round, so it loops once per one-bit.
        for (; v; v &= v - 1) n++;
        return n;
    },
    [](u32 v) { return (v << 8 | v >> 24) + 0x9E37u; },
    [](u32 v) { return clamp<u32>(v & 0x3FF, 0x40, 0x300); },
};

// ---- a state machine of member-function pointers ----

class Director {
public:
    using Step = void (Director::*)();
    virtual ~Director() = default;
    // Runs the current step and then counts down. The count falls in the same tick that calls go,
    // so go(1, 120) lets play start at 119 and see 0 on its 120th call. A step has to call go at
    // 0, or left_ wraps to 65535.
    void tick() {
        (this->*step_)();
        left_--;
    }
    const char* state() const { return names_[index_]; }
    u32 cycles() const { return cycles_; }
    u32 spawned() const { return spawned_; }

protected:
    virtual void shout() { cycles_++; }
    // Sets the step and the index together, so that state() names the step being run.
    void go(u8 index, u16 frames) {
        index_ = index;
        left_ = frames;
        step_ = steps_[index];
    }
    void intro() {
        if (left_ == 0) go(1, 120);
    }
    void play() {
        // Actors move only in this state; in the others they stand still.
        for (Actor* a = Actor::first(); a; a = a->next()) a->update();
        if (left_ == 0) go(frame & 64 ? 2 : 3, 40);
    }
    void shuffle() {
        // Replace the actor made last time with another kind.
        if (left_ == 20) {
            // Used for the first spawn only; later actors take over the position of the one they
            // replace.
            s16 x = 100, y = 50;
            if (made_) {
                // Read before the delete, since the new actor is built in the freed slot. Deleting
                // also takes the old one off the list.
                x = made_->x();
                y = made_->y();
                delete made_;
            }
            // The frame number chooses the kind, as there is no random source.
            switch ((frame >> 1) % 3) {
            case 0: made_ = new Walker("RUNNER", x, y, 5); break;
            case 1: made_ = new Spinner("WHIRL", x, y, 29); break;
            default: made_ = new Bouncer("HOPPER", x, y); break;
            }
            spawned_++;
        }
        if (left_ == 0) go(4, 30);
    }
    void rest() {
        if (left_ == 0) go(4, 30);
    }

    u16 left_ = 60;

private:
    Step step_ = &Director::intro;
    u8 index_ = 0;
    u32 cycles_ = 0, spawned_ = 0;
    Actor* made_ = nullptr;
    static const Step steps_[5];
    static const char* const names_[5];
};

// Order must match names_ and the numbers passed to go. A pointer to a virtual member still
// dispatches, so the entry for shout reaches LoudDirector's version.
const Director::Step Director::steps_[5] = {&Director::intro, &Director::play, &Director::shuffle,
                                            &Director::rest, &Director::shout};
const char* const Director::names_[5] = {"INTRO  ", "PLAY   ", "SHUFFLE", "REST   ", "SHOUT  "};

class LoudDirector final : public Director {
protected:
    void shout() override {
        Director::shout();
        // Supplies the way back to play, which the base shout lacks.
        if (left_ == 0) go(1, 120);
    }
};

static LoudDirector director_object;
static Director& director = director_object;

// ---- a dense switch on a character class, and the screen ----

static char glyph(u32 v) {
    u32 h = v >> 4;
    switch (v & 15) {
    case 0: return '.';
    case 1: return (char)('0' + (h & 7));
    case 2: return h & 1 ? '-' : '=';
    case 3: return (char)('A' + h % 26);
    case 4: return '+';
    case 5: return (char)('a' + (h & 15));
    case 6: return h > 1000 ? '#' : '%';
    // Drops four bits and tries again; v shrinks each time, so this ends, at the latest with '.'
    // for 0.
    case 7: return glyph(h);
    case 8: return '@';
    case 9: return (char)('Z' - (h & 7));
    case 10: return squares.v[h & 31] & 1 ? 'o' : 'O';
    case 11: return 'x';
    case 12: return (char)('K' + (h & 3));
    case 13: return '/';
    case 14: return (char)(h & 2 ? '\\' : '|');
    default: return '?';
    }
}

// base is fixed at the first call, on frame 1, when four actors exist: 81 + 4 = 85. Later spawns
// do not change it.
static u32 counter_once() {
    // A function-local static with a guard.
    static u32 base = squares.v[9] + (u32)Actor::live();
    return base + (frame & 3);
}

int main() {
    screen_init();
    put_text(11, 2, "C++ SCENE");
    put_text(2, 4, "FRAME");
    put_text(22, 4, "STATE");
    put_text(2, 13, "LAG");
    put_text(2, 16, "VM");
    put_text(2, 17, "RING");
    put_text(2, 18, "MIX");
    put_text(2, 19, "HEARD");
    put_text(2, 20, "SCORE");
    put_text(2, 21, "SPAWN");
    Ring<u16, 16> history;
    Ring<s32, 8> values;
    u32 vm_steps = 0, lag = 0;
    for (;;) {
        // More than one frame waited means that the last pass took too long.
        if (next_frame() != 1) lag++;
        frame++;
        put_dec(8, 13, lag);
        put_dec(8, 4, frame);
        director.tick();
        put_text(28, 4, director.state());
        run_timers();

        Actor* sorted[8];
        int n = 0;
        for (Actor* a = Actor::first(); a && n < 8; a = a->next()) sorted[n++] = a;
        // Sorts only the local pointers, not the actor list. Actors with equal x stay in list
        // order.
        insertion_sort(sorted, n, [](const Actor* a, const Actor* b) { return a->x() < b->x(); });
        for (int i = 0; i < 6; i++) {
            int row = 6 + i;
            if (i >= n) {
                // put_text leaves old characters alone, so a row without an actor has to be
                // blanked.
                put_text(2, row, "                                    ");
                continue;
            }
            Actor* a = sorted[i];
            put_text(2, row, "          ");
            put_text(2, row, a->name());
            put_text(12, row, a->kind());
            // The cast to u16 keeps a negative x within four digits instead of sign-extending it.
            put_hex(18, row, (u32)(u16)a->x(), 4);
            put_hex(28, row, a->value(), 8);
            char mark[2] = {glyph(a->value() + frame / 8), 0};
            put_text(37, row, mark);
        }

        // Every sixteenth frame the listeners get the next number: 1 on frame 16, 2 on frame 32.
        if ((frame & 15) == 0)
            for (Listener* l : listeners) l->on_event(frame >> 4);

        // On frame 2 the program sums 4 + 2 and 1 + 1 to 8, then (8 ^ 0x5A) << 1 gives 0xA4.
        s32 result = vm_run(program, &vm_steps);
        values.push(result);
        history.push((u16)(frame * 7));
        put_hex(8, 16, (u32)result, 8);
        put_hex(18, 16, vm_steps, 8);
        // The + 1 inside the fold keeps a zero entry from vanishing in the XOR.
        put_hex(8, 17, (u32)values.fold(0, [](s32 a, s32 b) { return a ^ (b + 1); }), 8);
        u32 hsum = 0;
        history.each([&hsum](u16 v) { hsum += v; });
        put_hex(18, 17, hsum, 8);
        put_hex(8, 18, mixers[frame % 5](frame * 2654435761u), 8);
        put_hex(18, 18, counter_once(), 4);
        put_hex(8, 19, listeners[0]->heard(), 4);
        put_hex(14, 19, listeners[1]->heard(), 8);
        put_hex(8, 20, board.score(), 8);
        put_hex(18, 20, beeps, 4);
        put_hex(8, 21, director_object.spawned(), 4);
        put_hex(18, 21, Actor::live(), 2);
        put_hex(24, 21, director.cycles(), 4);
    }
}
