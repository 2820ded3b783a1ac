; System sound program: answers commands through the NMI, plays the boot
; chime on the SSG, and keeps quiet for the hand-over to the cartridge.
;   0x01 prepare for the switch to the cartridge's sound program (silence)
;   0x02 boot chime
;   0x03 restart
; Every command is answered with command | 0x80.

command = 0xF800
pending = 0xF801

        .org 0x0000
        di
        jp      start

        .org 0x0038
; Timers are not used here: stop them and clear their flags.
irq:    push    af
        ld      a,0x27
        out     (0x04),a
        ld      a,0x30
        out     (0x05),a
        pop     af
        ei
        reti

        .org 0x0066
nmi:    push    af
        in      a,(0x00)
        ld      (command),a
        or      0x80
        out     (0x0C),a
        ld      a,1
        ld      (pending),a
        pop     af
        retn

start:  ld      sp,0xFFF0
        im      1
        xor     a
        ld      (pending),a
        call    silence
        out     (0x08),a                ; commands may come in now
main:   ld      a,(pending)
        or      a
        jr      z,main
        xor     a
        ld      (pending),a
        ld      a,(command)
        cp      0x02
        jr      z,chime
        cp      0x03
        jp      z,0x0000
        cp      0x01
        jr      nz,main
        call    silence
        jr      main

; Two notes on SSG channel A: B5 then E6.
chime:  ld      hl,127                  ; 2 MHz / 16 / 988 Hz
        call    ssg_note
        ld      hl,95                   ; 1319 Hz
        call    ssg_note
        ld      d,0x08
        ld      e,0
        call    ym0
        jr      main

ssg_note:
        ld      d,0x00
        ld      e,l
        call    ym0
        ld      d,0x01
        ld      e,h
        call    ym0
        ld      d,0x07
        ld      e,0x3E                  ; tone A only
        call    ym0
        ld      d,0x08
        ld      e,0x0D
        call    ym0
        ld      bc,18000                ; about 0.12 s
1:      dec     bc
        ld      a,b
        or      c
        jr      nz,1b
        ret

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

silence:
        push    af
        ld      d,0x07
        ld      e,0x3F                  ; SSG tones and noise off
        call    ym0
        ld      d,0x08
        ld      e,0
        call    ym0
        ld      d,0x09
        call    ym0
        ld      d,0x0A
        call    ym0
        ld      d,0x28                  ; FM keys off
        ld      e,0x01
        call    ym0
        ld      e,0x02
        call    ym0
        ld      e,0x05
        call    ym0
        ld      e,0x06
        call    ym0
        ld      d,0x00                  ; ADPCM-A: stop all channels
        ld      e,0xBF
        call    ym1
        ld      d,0x10                  ; ADPCM-B: stop
        ld      e,0x01
        call    ym0
        ld      e,0x00
        call    ym0
        pop     af
        ret

        .ascii  "QUILLON SYSTEM SOUND"
