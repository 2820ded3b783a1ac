// The sound board: the Z80's memory map, ports and latches, its lazy
// catch-up to 68000 time, the YM2610 timers and the sample ring.
#include "sound/audio.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sound/audio_state.h"
#include "sound/neogeo_ym.h"

audio_board_state audio_board;
struct ym_mirror ym_mirror;
struct sample_ring sample_ring;
struct z80_state z80_state;
int64_t z80_time;
int32_t audio_trace;
int64_t last_status_frame = -1;
int32_t z80_single_step;

namespace {

constexpr uint32_t system_rom_size = 0x20000;
constexpr uint32_t bank_reset_offsets[4] = {0xF000, 0xE000, 0xC000, 0x8000};
constexpr uint32_t bank_window_sizes[4] = {0x800, 0x1000, 0x2000, 0x4000};
constexpr int command_trace_limit = 400;
constexpr int status_every_frames = 60;

long long frame_number() { return static_cast<long long>(cpu_state.cycles / cycles_per_frame); }

// A batch of the catch-up: z80_time and the core's counter at its start.
// While it runs, z80_time follows the counter for the port callbacks.
struct batch_state {
    int32_t running;
    int32_t cut;  // the interrupt level or a timer's due time changed
    uint8_t int_level;
    int64_t start_time;
    uint64_t start_cycles;
};
batch_state batch;

// Idle loops: the Z80 is looked at now and then for a loop that comes back
// to where it was with nothing but R and the clock changed. `effects`
// counts what such a loop may not do: memory and port writes, and reads of
// ports that clear or advance something.
constexpr int64_t run_chunk = 1024;         // T-states run between looks, at least
constexpr int64_t probe_wait_first = 1024;  // wait after a busy look, doubled
constexpr int64_t probe_wait_most = 65536;  // each time up to this
constexpr int probe_steps = 64;             // steps a pass round the loop may take
constexpr int probe_passes = 4;
struct idle_state {
    uint32_t effects;
    int64_t next_probe;  // z80_time of the next look
    int64_t wait;        // after the next busy look
};
idle_state idle = {0, 0, probe_wait_first};

// Something that may end an idle loop happened: look again soon.
void wake_idle_probe() {
    idle.wait = probe_wait_first;
    if (idle.next_probe > z80_time + probe_wait_first)
        idle.next_probe = z80_time + probe_wait_first;
}

// z80_time at the start of the instruction being run.
inline void sync_time(const struct z80_state* z) {
    if (batch.running) z80_time = batch.start_time + int64_t(z->cycles - batch.start_cycles);
}

// Ends the batch after the current instruction.
inline void cut_batch() {
    if (!batch.running) return;
    batch.cut = 1;
    z80_state.run_limit = 0;
}

// The selected sound ROM: image, size and the mask applied to bank offsets.
struct rom_view {
    const uint8_t* image;
    uint64_t size;
    uint32_t bank_mask;
};

inline rom_view selected_rom() {
    if (audio_board.system_sound_rom)
        return {audio_board.sm1_image, system_rom_size, system_rom_size - 1};
    return {audio_board.m1_image, audio_board.m1_size,
            uint32_t((audio_board.m1_size - 1) & 0x3FFFF)};
}

inline uint8_t rom_byte(const rom_view& rom, uint64_t offset) {
    if (rom.size == 0) return 0xFF;
    return rom.image[offset < rom.size ? offset : offset % rom.size];
}

// The core's page table: the fixed ROM area and the bank windows where their
// 2 KB pages lie whole inside the image, and the RAM page. Anything else
// (a small or empty image, wrapped offsets) reads through z80_mem_read.
void update_read_pages() {
    const uint8_t** pages = z80_state.read_pages;
    if (z80_single_step) {
        for (int p = 0; p < 32; ++p) pages[p] = nullptr;
        return;
    }
    const rom_view rom = selected_rom();
    auto rom_page = [&rom](uint64_t offset) -> const uint8_t* {
        if (!rom.image || offset + 0x800 > rom.size) return nullptr;
        return rom.image + offset;
    };
    for (uint32_t p = 0; p < 16; ++p) pages[p] = rom_page(uint64_t(p) * 0x800);
    constexpr uint32_t window_starts[4] = {0xF000, 0xE000, 0xC000, 0x8000};
    for (int w = 0; w < 4; ++w) {
        const uint64_t base = rom.bank_mask & audio_board.z80_bank[w];
        for (uint32_t at = 0; at < bank_window_sizes[w]; at += 0x800)
            pages[(window_starts[w] + at) >> 11] = rom_page(base + at);
    }
    pages[31] = audio_board.z80_ram;
}

int64_t timer_a_period() {
    int na = ym_mirror.ym_registers[0][0x24] * 4 + (ym_mirror.ym_registers[0][0x25] & 3);
    return int64_t(1024 - na) * 72;
}

int64_t timer_b_period() {
    int nb = ym_mirror.ym_registers[0][0x26];
    return int64_t(256 - nb) * 1152;
}

// A write to register 0x27 of part 0: run bits, flag enables, flag resets.
void ym_timer_control_write(uint8_t v) {
    uint8_t previous = ym_mirror.ym_timer_control;
    if (!(v & 0x01)) ym_mirror.ym_timer_a_due = timer_stopped;
    else if (!(previous & 0x01)) ym_mirror.ym_timer_a_due = z80_time + timer_a_period();
    if (!(v & 0x02)) ym_mirror.ym_timer_b_due = timer_stopped;
    else if (!(previous & 0x02)) ym_mirror.ym_timer_b_due = z80_time + timer_b_period();
    if (v & 0x10) ym_mirror.ym_timer_status &= uint8_t(~0x01);
    if (v & 0x20) ym_mirror.ym_timer_status &= uint8_t(~0x02);
    ym_mirror.ym_timer_control = v;
    cut_batch();
}

// OUT to ports 4-7: address or data of part 0 or 1.
void ym_port_write(uint8_t port, uint8_t v) {
    ym_timers_advance();
    int part = (port >> 1) & 1;
    if (!(port & 1)) {
        ym_mirror.ym_address_latch[part] = v;
    } else {
        uint8_t reg = ym_mirror.ym_address_latch[part];
        ym_mirror.ym_registers[part][reg] = v;
        if (part == 0 && reg == 0x27) ym_timer_control_write(v);
    }
    produce_samples();
    ym_write(port & 3, v);
}

// IN from ports 8-B: the high byte of the port address selects the ROM
// offset of window port & 3. It comes from A for IN A,(n), else from B.
void bank_select(struct z80_state* z, uint8_t port) {
    int w = port & 3;
    uint8_t opcode = z80_mem_read(nullptr, uint16_t(z->pc - 2));
    uint8_t high = opcode == 0xDB ? z->a : z->b;
    audio_board.z80_bank[w] = high * bank_window_sizes[w];
    update_read_pages();
    if (audio_trace)
        std::fprintf(stderr, "[audio] bank w=%d high=%02X raw=%05X frame=%lld\n", w, high,
                     audio_board.z80_bank[w], frame_number());
}

// OUT to port 8 with bit 4 clear.
void nmi_enable() {
    audio_board.nmi_enabled = 1;
    if (audio_board.command_pending) {
        if (!audio_board.nmi_raised) {
            z80_raise_nmi(&z80_state);
            audio_board.nmi_raised = 1;
        }
    } else {
        audio_board.nmi_raised = 0;
    }
}

}  // namespace

// ---- the Z80's memory map

uint8_t z80_mem_read(void*, uint16_t a) {
    rom_view rom = selected_rom();
    if (a < 0x8000) return rom_byte(rom, a);
    if (a >= 0xF800) return audio_board.z80_ram[a & 0x7FF];
    int w = a >= 0xF000 ? 0 : a >= 0xE000 ? 1 : a >= 0xC000 ? 2 : 3;
    uint64_t offset =
        uint64_t(rom.bank_mask & audio_board.z80_bank[w]) + (a & (bank_window_sizes[w] - 1));
    return rom_byte(rom, offset);
}

void z80_mem_write(void*, uint16_t a, uint8_t v) {
    ++idle.effects;
    if (a >= 0xF800) audio_board.z80_ram[a & 0x7FF] = v;
}

// ---- the Z80's ports: only the low 4 bits decode (bit 4 too for OUT 8)

uint8_t z80_port_in(struct z80_state* z, uint8_t port) {
    sync_time(z);
    switch (port & 0x0F) {
    case 0x0:
        if (audio_board.command_pending || audio_board.nmi_raised) ++idle.effects;
        audio_board.command_pending = 0;
        audio_board.nmi_raised = 0;
        return audio_board.sound_command;
    case 0x4: ym_timers_advance(); return ym_mirror.ym_timer_status;
    case 0x5: ym_timers_advance(); return ym_mirror.ym_registers[0][ym_mirror.ym_address_latch[0]];
    case 0x6:
        ++idle.effects;
        ym_timers_advance();
        produce_samples();
        return ym_read(2);
    case 0x7: ym_timers_advance(); return 0;
    case 0x8:
    case 0x9:
    case 0xA:
    case 0xB:
        ++idle.effects;
        bank_select(z, port);
        return 0;
    default: return 0;
    }
}

void z80_port_out(struct z80_state* z, uint8_t port, uint8_t v) {
    sync_time(z);
    ++idle.effects;
    switch (port & 0x0F) {
    case 0x0: audio_board.sound_command = 0; break;
    case 0x4:
    case 0x5:
    case 0x6:
    case 0x7: ym_port_write(port, v); break;
    case 0x8:
        if (port & 0x10) {
            audio_board.nmi_enabled = 0;
            audio_board.nmi_raised = 0;
        } else {
            nmi_enable();
        }
        break;
    case 0xC: audio_board.sound_reply = v; break;
    default: break;
    }
}

// ---- the 68000's side of the latches

void audio_write_command(uint8_t value) {
    z80_catch_up();
    audio_board.sound_command = value;
    audio_board.command_pending = 1;
    wake_idle_probe();
    if (audio_board.nmi_enabled) {
        if (!audio_board.nmi_raised) z80_raise_nmi(&z80_state);
        audio_board.nmi_raised = 1;
    } else {
        audio_board.nmi_raised = 0;
    }
    if (audio_trace) {
        // The count stops at its largest value, so a long run never prints again.
        const int32_t before = audio_board.command_trace_count;
        if (before < INT32_MAX) audio_board.command_trace_count = before + 1;
        if (before < command_trace_limit)
            std::fprintf(stderr, "[audio] cmd %02X frame %lld bios=%d\n", value, frame_number(),
                         audio_board.system_sound_rom);
    }
}

uint8_t audio_read_reply() {
    z80_catch_up();
    return audio_board.sound_reply;
}

// ---- time

namespace {

inline int64_t batch_time(const struct z80_state* z) {
    return batch.start_time + int64_t(z->cycles - batch.start_cycles);
}

// Steps the Z80 from its PC round a loop back to it, up to a few times,
// stopping at `end` (the core's counter) or when the batch is cut. When two
// passes in a row change nothing but R and the clock, do nothing with an
// effect and neither read nor load R, every further pass does what the
// second did, R counting on by the same amount: the whole passes that start
// before `end` are counted at once.
void skip_idle_loop(uint64_t end) {
    struct z80_state* z = &z80_state;
    const uint8_t level = batch.int_level;
    const uint16_t head = z->pc;
    z->int_pending = level;
    struct z80_state before = *z;
    int idle_passes = 0;
    for (int pass = 0; pass < probe_passes; ++pass) {
        const uint32_t effects = idle.effects;
        z->r_used = 0;
        int steps = 0;
        do {
            if (z->cycles >= end || batch.cut || ++steps > probe_steps) return;
            z->int_pending = level;
            z80_step_one(z);
        } while (z->pc != head);
        const uint8_t r_pass = uint8_t((z->r - before.r) & 0x7F);
        if (idle.effects != effects || z->r_used || !z80_same_registers(z, &before))
            idle_passes = 0;
        else if (++idle_passes >= 2) {
            const uint64_t period = z->cycles - before.cycles;
            const uint64_t passes = z->cycles < end ? (end - z->cycles) / period : 0;
            z->cycles += passes * period;
            z->r = uint8_t((z->r & 0x80) | ((z->r + passes * r_pass) & 0x7F));
            idle.wait = probe_wait_first;
            idle.next_probe = batch_time(z);
            return;
        }
        before = *z;
    }
}

// Runs the Z80 up to `limit` (at most the next timer overflow), with the INT
// line at `level`. Ends early when a port write changes the level or a due
// time. Looks for an idle loop when one is due.
void run_batch(int64_t limit, uint8_t level) {
    struct z80_state* z = &z80_state;
    batch.running = 1;
    batch.int_level = level;
    batch.cut = 0;
    batch.start_time = z80_time;
    batch.start_cycles = z->cycles;
    const uint64_t end = batch.start_cycles + uint64_t(limit - z80_time);
    while (z->cycles < end && !batch.cut) {
        if (!z->halted && batch_time(z) >= idle.next_probe) {
            const int64_t wait = idle.wait;
            idle.next_probe = INT64_MAX;
            skip_idle_loop(end);
            if (idle.next_probe == INT64_MAX) {
                idle.next_probe = batch_time(z) + wait;
                idle.wait = wait * 2 < probe_wait_most ? wait * 2 : probe_wait_most;
            }
            if (z->cycles >= end || batch.cut) break;
        }
        int64_t ahead = idle.next_probe - batch_time(z);
        if (ahead < run_chunk) ahead = run_chunk;
        z->int_pending = batch.int_level;
        z80_run(z, uint64_t(ahead) < end - z->cycles ? z->cycles + uint64_t(ahead) : end);
    }
    z80_time = batch_time(z);
    batch.running = 0;
}

// The plain loop: one step, then the clock and the timers.
void catch_up_stepwise(int64_t target) {
    while (z80_time < target) {
        z80_state.int_pending = (ym_mirror.ym_timer_status & 3) ? 1 : 0;
        uint64_t before = z80_state.cycles;
        z80_step_one(&z80_state);
        z80_time += int64_t(z80_state.cycles - before);
        if (z80_time >= ym_mirror.ym_timer_a_due || z80_time >= ym_mirror.ym_timer_b_due)
            ym_timers_advance();
    }
}

}  // namespace

// Batches run to the earliest of the target and the timers' due times; the
// timers advance and the INT level is sampled again between them.
void z80_catch_up() {
    const int64_t target = cpu_state.cycles / 3;
    if (z80_single_step) {
        catch_up_stepwise(target);
        return;
    }
    while (z80_time < target) {
        int64_t limit = target;
        if (ym_mirror.ym_timer_a_due < limit) limit = ym_mirror.ym_timer_a_due;
        if (ym_mirror.ym_timer_b_due < limit) limit = ym_mirror.ym_timer_b_due;
        // A due time already passed (the clock was moved from outside):
        // one instruction, then the timers, as a single step would.
        if (limit <= z80_time) limit = z80_time + 1;
        run_batch(limit, (ym_mirror.ym_timer_status & 3) ? 1 : 0);
        if (z80_time >= ym_mirror.ym_timer_a_due || z80_time >= ym_mirror.ym_timer_b_due) {
            ym_timers_advance();
            wake_idle_probe();
        }
    }
}

void ym_timers_advance() {
    int64_t now = z80_time;
    if (ym_mirror.ym_timer_a_due <= now) {
        int64_t period = timer_a_period();
        while (ym_mirror.ym_timer_a_due <= now) ym_mirror.ym_timer_a_due += period;
        if (ym_mirror.ym_timer_control & 0x04) ym_mirror.ym_timer_status |= 0x01;
    }
    if (ym_mirror.ym_timer_b_due <= now) {
        int64_t period = timer_b_period();
        while (ym_mirror.ym_timer_b_due <= now) ym_mirror.ym_timer_b_due += period;
        if (ym_mirror.ym_timer_control & 0x08) ym_mirror.ym_timer_status |= 0x02;
    }
}

namespace {

// Renders the samples numbered below `target` into the ring.
void produce_samples_to(int64_t target) {
    while (sample_ring.ring_position < target) {
        uint64_t i = (sample_ring.ring_head + sample_ring.ring_count) & (sample_ring_size - 1);
        uint64_t n = uint64_t(target - sample_ring.ring_position);
        if (n > sample_ring_size - i) n = sample_ring_size - i;
        ym_render(&sample_ring.ring_frames[i], n);
        sample_ring.ring_position += int64_t(n);
        sample_ring.ring_count += n;
        if (sample_ring.ring_count > sample_ring_size) {
            sample_ring.ring_head =
                (sample_ring.ring_head + sample_ring.ring_count) & (sample_ring_size - 1);
            sample_ring.ring_count = sample_ring_size;
        }
    }
}

}  // namespace

void produce_samples() { produce_samples_to(z80_time / z80_cycles_per_sample); }

// ---- set-up, reset, ROM switch and the frame's samples

namespace {

// Everything the reset clears; the sample ring is left alone.
void reset_board() {
    z80_reset_state(&z80_state);
    z80_state.mem_read = z80_mem_read;
    z80_state.mem_write = z80_mem_write;
    z80_state.port_in = z80_port_in;
    z80_state.port_out = z80_port_out;
    z80_state.user = nullptr;
    z80_state.cycles = 0;

    std::memset(audio_board.z80_ram, 0, sizeof audio_board.z80_ram);
    audio_board.nmi_enabled = 0;
    audio_board.command_pending = 0;
    audio_board.nmi_raised = 0;
    std::memcpy(audio_board.z80_bank, bank_reset_offsets, sizeof audio_board.z80_bank);
    update_read_pages();

    std::memset(&ym_mirror, 0, sizeof ym_mirror);
    ym_mirror.ym_timer_a_due = timer_stopped;
    ym_mirror.ym_timer_b_due = timer_stopped;

    z80_time = cpu_state.cycles / 3;
    idle.next_probe = z80_time;
    idle.wait = probe_wait_first;
    ym_reset();
}

}  // namespace

int32_t audio_init(const uint8_t* m1_image, uint64_t m1_size, const uint8_t* system_sound_rom,
                   const uint8_t* const* adpcm_images, const uint64_t* adpcm_sizes,
                   int32_t adpcm_count) {
    audio_trace = std::getenv("NG_AUDIO_TRACE") ? 1 : 0;
    ym_setup(adpcm_images, adpcm_sizes, adpcm_count);
    audio_board.m1_image = m1_image;
    audio_board.m1_size = m1_size;
    audio_board.sm1_image = system_sound_rom;
    audio_board.sound_command = 0;
    audio_board.sound_reply = 0;
    reset_board();
    sample_ring.ring_position = z80_time / z80_cycles_per_sample;
    return 0;
}

// The Z80 and the chip run up to the reset, and the samples up to it are
// kept: a run yields one sample per 72 Z80 cycles whatever resets happen.
void audio_reset() {
    z80_catch_up();
    const int64_t reset_sample = cpu_state.cycles / 3 / z80_cycles_per_sample;
    produce_samples_to(reset_sample);
    reset_board();
    // Numbering goes on from the reset. A sample that a fetch already
    // produced past it (the last instruction's overshoot) is not made again;
    // a clock moved back from outside starts the numbering there.
    if (sample_ring.ring_position != reset_sample + 1) sample_ring.ring_position = reset_sample;
}

void audio_select_rom(int32_t system) {
    int32_t s = system ? 1 : 0;
    if (s == audio_board.system_sound_rom) return;
    z80_catch_up();
    if (audio_trace)
        std::fprintf(stderr, "[audio] select %s frame %lld\n", s ? "BIOS" : "cart", frame_number());
    uint8_t command = audio_board.sound_command;
    uint8_t reply = audio_board.sound_reply;
    audio_board.system_sound_rom = s;
    audio_reset();
    audio_board.sound_command = command;
    audio_board.sound_reply = reply;
}

void audio_sync() { z80_catch_up(); }

uint64_t audio_fetch_samples(stereo_frame* out, uint64_t max) {
    z80_catch_up();
    produce_samples();
    if (audio_trace) {
        int64_t f = cpu_state.cycles / cycles_per_frame;
        if (f != last_status_frame && f % status_every_frames == 0) {
            std::fprintf(
                stderr,
                "[audio] f=%lld pc=%04X bios=%d banks=%05X/%05X/%05X/%05X cmd=%02X rpy=%02X "
                "ring=%zu n=%lld\n",
                static_cast<long long>(f), z80_state.pc, audio_board.system_sound_rom,
                audio_board.z80_bank[0], audio_board.z80_bank[1], audio_board.z80_bank[2],
                audio_board.z80_bank[3], audio_board.sound_command, audio_board.sound_reply,
                static_cast<size_t>(sample_ring.ring_count),
                static_cast<long long>(sample_ring.ring_position));
            last_status_frame = f;
        }
    }
    uint64_t n = sample_ring.ring_count < max ? sample_ring.ring_count : max;
    uint64_t head = sample_ring.ring_head;
    uint64_t first = n < sample_ring_size - head ? n : sample_ring_size - head;
    if (first > 0) std::memcpy(out, &sample_ring.ring_frames[head], first * sizeof(stereo_frame));
    if (n > first)
        std::memcpy(out + first, &sample_ring.ring_frames[0], (n - first) * sizeof(stereo_frame));
    sample_ring.ring_head = (head + n) & (sample_ring_size - 1);
    sample_ring.ring_count -= n;
    return n;
}

void audio_shutdown() {}
