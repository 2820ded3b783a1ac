; Cartridge sound program. Commands arrive through the NMI and wait in a
; queue; timer B interrupts (about 60 a second) drive the tune's sequencer.
; The tune's rows live in ROM bank 4 (offset 0x10000), seen through the
; 16 KB window at 0x8000.
;   0x01 silence          0x03 restart
;   0x10 tune on          0x11 tune off
;   0x20-0x24 ADPCM-A: kick, snare, hat, tom, 1 kHz beep
;   0x30 ADPCM-B note     0x40 FM blip     0x41 SSG blip
; Every command is answered with command | 0x80.

        .include "sample_map.inc"

queue       = 0xF800                    ; 16 commands
queue_head  = 0xF810                    ; next to take
queue_tail  = 0xF811                    ; next free
playing     = 0xF812
row_ticks   = 0xF813                    ; ticks left in the current row
row_ptr     = 0xF814                    ; 2 bytes: address of the current row
ticks       = 0xF816                    ; 2 bytes: timer ticks counted
blip_ticks  = 0xF818                    ; ticks left of the effect notes

SSG_TABLE_FIRST = 24                    ; first notes of the pitch tables
DELTA_TABLE_FIRST = 45
SONG_BANK   = 4                         ; 16 KB bank holding the song
SONG_WINDOW = 0x8000
TIMER_B     = 198                       ; (256 - 198) x 1152 cycles: 59.9 Hz

        .org 0x0000
        di
        jp      start

        .org 0x0038
irq:    push    af
        push    bc
        push    de
        push    hl
        push    ix
        ld      d,0x27                  ; keep timer B running, clear its flag
        ld      e,0x2A
        call    ym0
        call    tick
        pop     ix
        pop     hl
        pop     de
        pop     bc
        pop     af
        ei
        reti

        .org 0x0066
nmi:    push    af
        push    hl
        in      a,(0x00)
        push    af
        or      0x80
        out     (0x0C),a
        ld      a,(queue_tail)
        ld      l,a
        ld      h,queue >> 8
        pop     af
        ld      (hl),a
        ld      a,l
        inc     a
        and     0x0F
        ld      (queue_tail),a
        pop     hl
        pop     af
        retn

start:  ld      sp,0xFFF0
        im      1
        xor     a
        ld      (queue_head),a
        ld      (queue_tail),a
        ld      (playing),a
        ld      (blip_ticks),a
        ld      hl,0
        ld      (ticks),hl
        ld      a,SONG_BANK
        in      a,(0x0B)                ; window 3 shows bank SONG_BANK
        call    silence
        call    setup_voices
        ld      d,0x26
        ld      e,TIMER_B
        call    ym0
        ld      d,0x27
        ld      e,0x2A                  ; timer B on, its flag raises the IRQ
        call    ym0
        out     (0x08),a                ; commands may come in now
        ei

; Commands run with interrupts off, so that the sequencer never comes
; between a register's address and its data.
main:   di
        ld      a,(queue_head)
        ld      b,a
        ld      a,(queue_tail)
        cp      b
        jr      z,idle
        ld      l,b
        ld      h,queue >> 8
        ld      c,(hl)
        ld      a,b
        inc     a
        and     0x0F
        ld      (queue_head),a
        ld      a,c
        call    do_command
        jr      main
idle:   ei
        halt
        jr      main

do_command:
        cp      0x01
        jp      z,silence_all
        cp      0x03
        jp      z,0x0000
        cp      0x10
        jp      z,tune_on
        cp      0x11
        jp      z,tune_off
        cp      0x30
        jp      z,melody_command
        cp      0x40
        jp      z,fm_blip
        cp      0x41
        jp      z,ssg_blip
        cp      0x20
        ret     c
        cp      0x25
        ret     nc
        sub     0x20                    ; ADPCM-A channel 0-4
        ld      b,a
        ld      a,1
        inc     b
1:      dec     b
        jr      z,2f
        add     a,a
        jr      1b
2:      ld      e,a
        ld      d,0x00
        jp      ym1                     ; key on

silence_all:
        xor     a
        ld      (playing),a
        jp      silence

tune_on:
        di
        ld      hl,SONG_WINDOW
        ld      (row_ptr),hl
        ld      a,1
        ld      (row_ticks),a
        ld      (playing),a
        ei
        ret

tune_off:
        xor     a
        ld      (playing),a
        jp      silence

melody_command:
        ld      a,69
        jp      adpcmb_note

; FM channel 2 of part 1: a short high note.
fm_blip:
        ld      d,0xA6
        ld      e,5 << 3 | 4            ; block 5, F-number 0x4xx
        call    ym1
        ld      d,0xA2
        ld      e,0x0E
        call    ym1
        ld      d,0x28
        ld      e,0x06
        call    ym0
        ld      e,0xF6
        call    ym0
        ld      a,12
        ld      (blip_ticks),a
        ret

; SSG channel C: 1 kHz square.
ssg_blip:
        ld      d,0x04
        ld      e,125
        call    ym0
        ld      d,0x05
        ld      e,0
        call    ym0
        ld      d,0x0A
        ld      e,0x0C
        call    ym0
        ld      a,12
        ld      (blip_ticks),a
        ret

; ---- sequencer, once a timer B interrupt ----

tick:   ld      hl,(ticks)
        inc     hl
        ld      (ticks),hl
        ld      a,(blip_ticks)
        or      a
        jr      z,1f
        dec     a
        ld      (blip_ticks),a
        jr      nz,1f
        ld      d,0x28                  ; effect notes end
        ld      e,0x06
        call    ym0
        ld      d,0x0A
        ld      e,0
        call    ym0
1:      ld      a,(playing)
        or      a
        ret     z
        ld      a,(row_ticks)
        dec     a
        ld      (row_ticks),a
        ret     nz
; A new row: fm note, ssg note, drums, ADPCM-B note, FM 2 note, length.
; Note 0 changes nothing, 0xFF silences the voice.
        ld      ix,(row_ptr)
        ld      a,(ix+5)
        or      a
        jr      nz,2f
        ld      ix,SONG_WINDOW          ; end mark: from the top
        ld      a,(ix+5)
2:      ld      (row_ticks),a
        ld      a,(ix+0)
        ld      c,1                     ; part 0 channel 1
        call    fm_note
        ld      a,(ix+4)
        ld      c,2                     ; part 0 channel 2
        call    fm_note
        ld      a,(ix+1)
        call    ssg_note
        ld      a,(ix+2)
        or      a
        jr      z,3f
        ld      d,0x00                  ; drums: ADPCM-A channels 0-3
        ld      e,a
        call    ym1
3:      ld      a,(ix+3)
        call    adpcmb_row
        ld      de,6
        add     ix,de
        ld      (row_ptr),ix
        ret

; FM channel c (1 or 2 of part 0) plays MIDI note a.
fm_note:
        or      a
        ret     z
        ld      b,a
        ld      a,c
        ld      d,0x28
        ld      e,a
        call    ym0                     ; key off first
        ld      a,b
        cp      0xFF
        ret     z
        call    split_octave            ; a: semitone, b: block
        add     a,a
        ld      e,a
        ld      d,0
        ld      hl,fm_fnum_table
        add     hl,de
        ld      e,(hl)
        inc     hl
        ld      a,(hl)
        ld      l,b                     ; block
        sla     l
        sla     l
        sla     l
        or      l
        push    de
        ld      e,a
        ld      a,0xA4
        add     a,c
        ld      d,a
        call    ym0                     ; block and F-number high bits
        pop     hl
        ld      e,l
        ld      a,0xA0
        add     a,c
        ld      d,a
        call    ym0                     ; F-number low bits
        ld      a,c
        or      0xF0
        ld      e,a
        ld      d,0x28
        jp      ym0                     ; key on

; MIDI note b -> semitone in a (0-11), block in b (octave - 1).
split_octave:
        ld      a,b
        ld      b,0xFF
1:      inc     b
        sub     12
        jr      nc,1b
        add     a,12
        dec     b
        ret

; SSG channel A plays MIDI note a (24-95).
ssg_note:
        or      a
        ret     z
        cp      0xFF
        jr      nz,1f
        ld      d,0x08
        ld      e,0
        jp      ym0
1:      sub     SSG_TABLE_FIRST
        add     a,a
        ld      e,a
        ld      d,0
        ld      hl,ssg_period_table
        add     hl,de
        ld      e,(hl)
        ld      d,0x00
        call    ym0
        inc     hl
        ld      e,(hl)
        ld      d,0x01
        call    ym0
        ld      d,0x08
        ld      e,0x0C
        jp      ym0

adpcmb_row:
        or      a
        ret     z
        cp      0xFF
        jr      nz,adpcmb_note
        ld      d,0x10
        ld      e,0x01
        jp      ym0

; ADPCM-B plays the instrument at MIDI note a (45-93).
adpcmb_note:
        sub     DELTA_TABLE_FIRST
        add     a,a
        ld      e,a
        ld      d,0
        ld      hl,delta_n_table
        add     hl,de
        push    hl
        ld      d,0x10
        ld      e,0x01                  ; stop
        call    ym0
        ld      e,0x00
        call    ym0
        pop     hl
        ld      d,0x19
        ld      e,(hl)
        call    ym0
        inc     hl
        ld      d,0x1A
        ld      e,(hl)
        call    ym0
        ld      d,0x10
        ld      e,0x80                  ; start
        jp      ym0

; ---- chip set-up ----

; Register d of part 0 := e.
ym0:    ld      a,d
        out     (0x04),a
        ld      a,e
        out     (0x05),a
        ret

; Register d of part 1 := e.
ym1:    ld      a,d
        out     (0x06),a
        ld      a,e
        out     (0x07),a
        ret

; Writes the (register, value) pairs at hl, ending at register 0xFF, to
; part 0 (ym0) or part 1 (ym1 through write_list1).
write_list0:
        ld      a,(hl)
        cp      0xFF
        ret     z
        ld      d,a
        inc     hl
        ld      e,(hl)
        inc     hl
        call    ym0
        jr      write_list0

write_list1:
        ld      a,(hl)
        cp      0xFF
        ret     z
        ld      d,a
        inc     hl
        ld      e,(hl)
        inc     hl
        call    ym1
        jr      write_list1

setup_voices:
        ld      hl,voice_part0
        call    write_list0
        ld      hl,voice_part1
        call    write_list1
        ld      hl,adpcm_setup0
        call    write_list0
        ld      hl,adpcm_setup1
        jp      write_list1

silence:
        ld      hl,silence_list0
        call    write_list0
        ld      hl,silence_list1
        jp      write_list1

silence_list0:
        .db     0x07,0x3A, 0x08,0, 0x09,0, 0x0A,0      ; tones A and C, silent
        .db     0x28,0x01, 0x28,0x02, 0x28,0x05, 0x28,0x06
        .db     0x10,0x01, 0x10,0x00
        .db     0xFF
silence_list1:
        .db     0x00,0xBF
        .db     0xFF

; FM channels 1 and 2 of part 0 (the tune) and channel 2 of part 1 (the
; effect): algorithm 4, two modulated pairs. Operator registers are
; base + slot offset (0, 4, 8, 12 for operators 1, 3, 2, 4) + channel.
voice_part0:
        .db     0x22,0x00                               ; LFO off
        .db     0x31,0x01, 0x35,0x02, 0x39,0x01, 0x3D,0x01  ; multiple
        .db     0x41,0x22, 0x45,0x28, 0x49,0x10, 0x4D,0x12  ; total level
        .db     0x51,0x1F, 0x55,0x1F, 0x59,0x1F, 0x5D,0x1F  ; attack
        .db     0x61,0x0A, 0x65,0x0C, 0x69,0x06, 0x6D,0x06  ; decay
        .db     0x71,0x02, 0x75,0x02, 0x79,0x02, 0x7D,0x02  ; sustain rate
        .db     0x81,0x27, 0x85,0x27, 0x89,0x27, 0x8D,0x27  ; sustain level, release
        .db     0xB1,0x1C, 0xB5,0xC0                    ; feedback 3, algorithm 4; both sides
        .db     0x32,0x02, 0x36,0x04, 0x3A,0x01, 0x3E,0x01
        .db     0x42,0x30, 0x46,0x30, 0x4A,0x18, 0x4E,0x1A
        .db     0x52,0x1F, 0x56,0x1F, 0x5A,0x1F, 0x5E,0x1F
        .db     0x62,0x0C, 0x66,0x0C, 0x6A,0x08, 0x6E,0x08
        .db     0x72,0x03, 0x76,0x03, 0x7A,0x03, 0x7E,0x03
        .db     0x82,0x38, 0x86,0x38, 0x8A,0x38, 0x8E,0x38
        .db     0xB2,0x0C, 0xB6,0xC0
        .db     0xFF
voice_part1:
        .db     0x32,0x04, 0x36,0x02, 0x3A,0x02, 0x3E,0x01
        .db     0x42,0x20, 0x46,0x24, 0x4A,0x14, 0x4E,0x14
        .db     0x52,0x1F, 0x56,0x1F, 0x5A,0x1F, 0x5E,0x1F
        .db     0x62,0x10, 0x66,0x10, 0x6A,0x0C, 0x6E,0x0C
        .db     0x72,0x04, 0x76,0x04, 0x7A,0x04, 0x7E,0x04
        .db     0x82,0x49, 0x86,0x49, 0x8A,0x49, 0x8E,0x49
        .db     0xB2,0x24, 0xB6,0xC0
        .db     0xFF

; ADPCM-A channels 0-4 get their samples, ADPCM-B its instrument.
adpcm_setup1:
        .db     0x01,0x3F                               ; master level
        .db     0x08,0xDF, 0x09,0xDC, 0x0A,0xD6, 0x0B,0xDC, 0x0C,0xDA
        .db     0x10,SMP_KICK_START & 0xFF,  0x18,SMP_KICK_START >> 8
        .db     0x20,SMP_KICK_END & 0xFF,    0x28,SMP_KICK_END >> 8
        .db     0x11,SMP_SNARE_START & 0xFF, 0x19,SMP_SNARE_START >> 8
        .db     0x21,SMP_SNARE_END & 0xFF,   0x29,SMP_SNARE_END >> 8
        .db     0x12,SMP_HAT_START & 0xFF,   0x1A,SMP_HAT_START >> 8
        .db     0x22,SMP_HAT_END & 0xFF,     0x2A,SMP_HAT_END >> 8
        .db     0x13,SMP_TOM_START & 0xFF,   0x1B,SMP_TOM_START >> 8
        .db     0x23,SMP_TOM_END & 0xFF,     0x2B,SMP_TOM_END >> 8
        .db     0x14,SMP_BEEP_START & 0xFF,  0x1C,SMP_BEEP_START >> 8
        .db     0x24,SMP_BEEP_END & 0xFF,    0x2C,SMP_BEEP_END >> 8
        .db     0xFF
adpcm_setup0:
        .db     0x11,0xC0                               ; ADPCM-B both sides
        .db     0x12,SMP_INSTRUMENT_START & 0xFF, 0x13,SMP_INSTRUMENT_START >> 8
        .db     0x14,SMP_INSTRUMENT_END & 0xFF,   0x15,SMP_INSTRUMENT_END >> 8
        .db     0x1B,0xB0                               ; level
        .db     0x1C,0x00
        .db     0xFF

        .include "pitch_tables.inc"

        .ascii  "QUILLON TEST CARTRIDGE SOUND"

; ---- the tune, in bank 4 ----
; Rows: FM 1 note, SSG note, drums (bit 0 kick, 1 snare, 2 hat, 3 tom),
; ADPCM-B note, FM 2 note, length in ticks; a length of 0 ends the tune.
        .org 0x10000
song:
        .db     72, 48, 0x05, 69,   60, 8
        .db      0,  0, 0x04,  0,    0, 8
        .db     76, 55, 0x06,  0,   64, 8
        .db      0,  0, 0x04,  0,    0, 8
        .db     79, 48, 0x05, 72,   67, 8
        .db      0,  0, 0x04,  0,    0, 8
        .db     76, 55, 0x06,  0,   64, 8
        .db   0xFF,  0, 0x04,  0, 0xFF, 8
        .db     77, 53, 0x05, 65,   65, 8
        .db      0,  0, 0x04,  0,    0, 8
        .db     81, 60, 0x06,  0,   69, 8
        .db      0,  0, 0x04,  0,    0, 8
        .db     79, 55, 0x05, 67,   67, 8
        .db      0,  0, 0x0C,  0,    0, 8
        .db     74, 50, 0x06,  0,   62, 8
        .db   0xFF,0xFF, 0x04,0xFF, 0xFF, 8
        .db      0,  0,    0,  0,    0, 0
        .ascii  "END OF SONG"
