| ZAPPER: a little attract-mode demo in the manner of the cartridge games of
| the day. A director script spawns objects; each object is a state machine
| whose current routine lives in its slot in work RAM. Services are reached
| through TRAP #0, effects through pointer tables, and the border is drawn
| by code in the second megabyte, seen through the bank window.

#include "board.inc"

| work RAM
        .equ    frame,      0x100002    | .l
        .equ    score,      0x100006    | .l
        .equ    script_pc,  0x10000A    | .l director script position
        .equ    script_wait,0x10000E    | .w frames left to wait
        .equ    frame_hook, 0x100010    | .l routine run every frame
        .equ    bank_hook,  0x100014    | .l routine in the bank window
        .equ    fx_count,   0x100018    | .w
        .equ    checksum,   0x10001A    | .w
        .equ    mode,       0x10001C    | .w
        .equ    objects,    0x100100
        .equ    OBJ_SIZE,   32
        .equ    OBJ_COUNT,  8
| object slot
        .equ    obj_state,  0           | .l current routine, 0 = free
        .equ    obj_x,      4           | .w column
        .equ    obj_y,      6           | .w row
        .equ    obj_vx,     8           | .w
        .equ    obj_timer,  10          | .w
        .equ    obj_char,   12          | .w tile shown
        .equ    obj_count,  14          | .l
        .equ    obj_kind,   18          | .w

| services (TRAP #0, number in d7, which they do not keep)
        .equ    SVC_TEXT,   0           | a1 string, d1 fix address
        .equ    SVC_HEX,    1           | d2 value, d1 fix address, d3 digits
        .equ    SVC_KICK,   2
        .equ    SVC_CLEAR,  3           | clears the play field

        .section .vectors,"ax"
        .long   0x0010F300, start
        .rept   23
        .long   crash
        .endr
        .long   vblank, timer, reset_irq
        .rept   4
        .long   crash
        .endr
        .long   services                | 32: TRAP #0
        .long   add_score               | 33: TRAP #1
        .rept   30
        .long   crash
        .endr

        board_header 0x0C02, ZAPPER

        .text
        .globl  start
start:
        board_start 0x7F00
        moveq   #SVC_CLEAR,%d7
        trap    #0
        lea     title(%pc),%a1
        move.w  #FIX+11*32+3,%d1
        moveq   #SVC_TEXT,%d7
        trap    #0
        move.l  #director,script_pc
        move.l  #hook_even,frame_hook
        lea     bank_entry,%a0
        move.l  (%a0),bank_hook
        move.w  #7,IRQ_ACK
        move.w  #0x2000,%sr

main_loop:
        wait_vblank
        moveq   #SVC_KICK,%d7
        trap    #0
        addq.l  #1,frame
        bsr     run_director
        bsr     run_objects
        movea.l frame_hook,%a0
        jsr     (%a0)
        bsr     run_mode
        movea.l bank_hook,%a0
        jsr     (%a0)
        bsr     draw_status
        bra.s   main_loop

        board_handlers

| ---- services ----------------------------------------------------------

services:
        add.w   %d7,%d7
        move.w  svc_table(%pc,%d7.w),%d7
        jmp     svc_table(%pc,%d7.w)
svc_table:
        .word   svc_text-svc_table
        .word   svc_hex-svc_table
        .word   svc_kick-svc_table
        .word   svc_clear-svc_table

svc_text:
        fix_text
        rte

svc_hex:
        movem.l %d0-%d3/%a0,-(%sp)
        fix_hex
        movem.l (%sp)+,%d0-%d3/%a0
        rte

svc_kick:
        move.b  %d0,WATCHDOG
        rte

svc_clear:
        fix_clear
        rte

| TRAP #1: score += d0.w
add_score:
        ext.l   %d0
        add.l   %d0,score
        rte

| ---- director: byte-code script ---------------------------------------

run_director:
        tst.w   script_wait
        beq.s   1f
        subq.w  #1,script_wait
        rts
1:      movea.l script_pc,%a2
next_op:
        moveq   #0,%d0
        move.b  (%a2)+,%d0
        add.w   %d0,%d0
        move.w  op_table(%pc,%d0.w),%d0
        jmp     op_table(%pc,%d0.w)
op_table:
        .word   op_restart-op_table
        .word   op_spawn-op_table
        .word   op_wait-op_table
        .word   op_score-op_table
        .word   op_goto-op_table
        .word   op_effect-op_table
        .word   op_hook-op_table
        .word   op_mode-op_table

op_restart:
        lea     director,%a2
        bra.s   op_yield
op_wait:
        moveq   #0,%d0
        move.b  (%a2)+,%d0
        move.w  %d0,script_wait
op_yield:
        move.l  %a2,script_pc
        rts
op_spawn:
        move.b  (%a2)+,%d0              | kind
        move.b  (%a2)+,%d1              | row
        bsr     spawn
        bra.s   next_op
op_score:
        moveq   #0,%d0
        move.b  (%a2)+,%d0
        trap    #1
        bra.s   next_op
op_goto:
        move.b  (%a2)+,%d0
        ext.w   %d0
        lea     -2(%a2,%d0.w),%a2
        bra.s   next_op
op_effect:
        moveq   #0,%d0
        move.b  (%a2)+,%d0
        lsl.w   #2,%d0
        movea.l fx_table(%pc,%d0.w),%a0
        move.l  %a2,-(%sp)
        jsr     (%a0)
        movea.l (%sp)+,%a2
        bra.s   next_op
fx_table:
        .long   fx_flash, fx_bonus, fx_shuffle
op_hook:
        moveq   #0,%d0
        move.b  (%a2)+,%d0
        lsl.w   #2,%d0
        lea     hook_table,%a0
        move.l  0(%a0,%d0.w),frame_hook
        bra     next_op
op_mode:
        moveq   #0,%d0
        move.b  (%a2)+,%d0
        move.w  %d0,mode
        bra     next_op

| ---- objects ----------------------------------------------------------

| d0 kind, d1 row: takes a free slot and starts its kind's first state
spawn:
        lea     objects,%a0
        moveq   #OBJ_COUNT-1,%d2
1:      tst.l   obj_state(%a0)
        beq.s   2f
        lea     OBJ_SIZE(%a0),%a0
        dbra    %d2,1b
        rts
2:      and.w   #3,%d0
        move.w  %d0,obj_kind(%a0)
        and.w   #0xFF,%d1
        move.w  %d1,obj_y(%a0)
        lsl.w   #2,%d0
        lea     kind_table,%a1
        movea.l 0(%a1,%d0.w),%a1
        move.l  %a1,obj_state(%a0)
        rts

run_objects:
        lea     objects,%a0
        moveq   #OBJ_COUNT-1,%d7
1:      tst.l   obj_state(%a0)
        beq.s   2f
        movea.l obj_state(%a0),%a1
        move.w  %d7,-(%sp)
        jsr     (%a1)
        move.w  (%sp)+,%d7
2:      lea     OBJ_SIZE(%a0),%a0
        dbra    %d7,1b
        rts

| writes tile d0.w at the object's place
put_obj:
        move.w  obj_x(%a0),%d1
        lsl.w   #5,%d1
        add.w   obj_y(%a0),%d1
        add.w   #FIX,%d1
        move.w  %d1,VRAM_ADDR
        move.w  %d0,VRAM_DATA
        rts
erase_obj:
        moveq   #0x20,%d0
        bra.s   put_obj
draw_obj:
        move.w  obj_char(%a0),%d0
        bra.s   put_obj

| walker: runs along its row, turns at the edges, pauses
walker_init:
        move.w  #2,obj_x(%a0)
        move.w  #1,obj_vx(%a0)
        move.w  #'W',obj_char(%a0)
        move.l  #walker_move,obj_state(%a0)
        rts
walker_move:
        bsr.s   erase_obj
        move.w  obj_vx(%a0),%d0
        add.w   %d0,obj_x(%a0)
        addq.l  #1,obj_count(%a0)
        move.w  obj_x(%a0),%d0
        cmp.w   #37,%d0
        bge.s   1f
        cmp.w   #2,%d0
        bgt.s   2f
1:      move.l  #walker_turn,obj_state(%a0)
2:      bra.s   draw_obj
walker_turn:
        neg.w   obj_vx(%a0)
        move.w  #12,obj_timer(%a0)
        move.w  #'w',obj_char(%a0)
        move.l  #walker_wait,obj_state(%a0)
        moveq   #5,%d0
        trap    #1
        bra.s   draw_obj
walker_wait:
        subq.w  #1,obj_timer(%a0)
        bne.s   1f
        move.w  #'W',obj_char(%a0)
        lea     walker_move(%pc),%a1
        move.l  %a1,obj_state(%a0)
1:      bra.s   draw_obj

| spinner: turns in place, then moves on a column and dies
spinner_init:
        move.w  obj_y(%a0),%d0
        add.w   %d0,%d0
        move.w  %d0,obj_x(%a0)
        clr.w   obj_timer(%a0)
        move.l  #spinner_spin,obj_state(%a0)
        rts
spinner_spin:
        move.w  obj_timer(%a0),%d0
        addq.w  #1,obj_timer(%a0)
        lsr.w   #2,%d0
        and.w   #3,%d0
        move.b  spin_chars(%pc,%d0.w),%d0
        ext.w   %d0
        move.w  %d0,obj_char(%a0)
        cmp.w   #80,obj_timer(%a0)
        blt.s   1f
        move.l  #spinner_hop,obj_state(%a0)
1:      bra     draw_obj
spin_chars:
        .ascii  "|/-\\"
spinner_hop:
        bsr     erase_obj
        addq.w  #3,obj_x(%a0)
        cmp.w   #36,obj_x(%a0)
        blt.s   1f
        move.l  #kill_obj,obj_state(%a0)
1:      bra     draw_obj

| counter: shows its own count in hex, dispatching by return address
counter_init:
        move.w  #30,obj_x(%a0)
        move.l  #counter_tick,obj_state(%a0)
        rts
counter_tick:
        addq.l  #3,obj_count(%a0)
        move.w  obj_count+2(%a0),%d0
        and.w   #3,%d0
        lsl.w   #2,%d0
        pea     counter_show            | the effect returns to counter_show
        move.l  tick_table(%pc,%d0.w),-(%sp)
        rts
tick_table:
        .long   tick_plain, tick_plain, tick_double, tick_reset
tick_plain:
        rts
tick_double:
        move.l  obj_count(%a0),%d0
        add.l   %d0,obj_count(%a0)
        rts
tick_reset:
        cmp.l   #0x10000,obj_count(%a0)
        bcs.s   1f
        clr.l   obj_count(%a0)
        move.l  #kill_obj,obj_state(%a0)
1:      rts
counter_show:
        move.l  obj_count(%a0),%d2
        move.w  obj_x(%a0),%d1
        lsl.w   #5,%d1
        add.w   obj_y(%a0),%d1
        add.w   #FIX-5*32,%d1
        moveq   #4,%d3
        moveq   #SVC_HEX,%d7
        trap    #0
        rts

| dropper: falls down its column
dropper_init:
        move.w  obj_y(%a0),%d0
        mulu.w  #3,%d0
        divu.w  #37,%d0
        swap    %d0
        addq.w  #1,%d0
        move.w  %d0,obj_x(%a0)
        move.w  #6,obj_y(%a0)
        move.w  #'*',obj_char(%a0)
        move.l  #dropper_fall,obj_state(%a0)
        rts
dropper_fall:
        bsr     erase_obj
        addq.w  #1,obj_y(%a0)
        cmp.w   #25,obj_y(%a0)
        blt.s   1f
        moveq   #10,%d0
        trap    #1
        move.l  #kill_obj,obj_state(%a0)
1:      bra     draw_obj

kill_obj:
        bsr     erase_obj
        clr.l   obj_state(%a0)
        rts

| ---- effects and frame hooks ------------------------------------------

fx_flash:
        move.w  frame+2,%d0
        and.w   #0x0F0F,%d0
        or.w    #0x7000,%d0
        move.w  %d0,PALETTE+6
        addq.w  #1,fx_count
        rts
fx_bonus:
        moveq   #50,%d0
        trap    #1
        addq.w  #1,fx_count
        rts
fx_shuffle:
        lea     objects,%a0
        moveq   #OBJ_COUNT-1,%d1
1:      move.w  obj_vx(%a0),%d0
        beq.s   2f
        neg.w   %d0
        move.w  %d0,obj_vx(%a0)
2:      lea     OBJ_SIZE(%a0),%a0
        dbra    %d1,1b
        addq.w  #1,fx_count
        rts

hook_even:
        btst    #0,frame+3
        bne.s   1f
        addq.l  #1,score
1:      rts
hook_odd:
        btst    #0,frame+3
        beq.s   1f
        subq.l  #1,score
1:      rts
hook_idle:
        rts

| ---- modes: a long-pointer table reached by JMP -------------------------

run_mode:
        move.w  mode,%d0
        and.w   #3,%d0
        lsl.w   #2,%d0
        lea     mode_table,%a0
        movea.l 0(%a0,%d0.w),%a0
        jmp     (%a0)
mode_calm:
        rts
mode_busy:
        move.l  score,%d2
        divu.w  #7,%d2
        swap    %d2
        move.w  #FIX+36*32+25,%d1
        moveq   #1,%d3
        moveq   #SVC_HEX,%d7
        trap    #0
        rts
mode_frenzy:
        pea     mode_busy(%pc)
        bra     fx_flash

draw_status:
        move.l  frame,%d2
        move.w  #FIX+2*32+27,%d1
        moveq   #6,%d3
        moveq   #SVC_HEX,%d7
        trap    #0
        move.l  score,%d2
        move.w  #FIX+12*32+27,%d1
        moveq   #SVC_HEX,%d7
        trap    #0
        move.w  fx_count,%d2
        move.w  #FIX+22*32+27,%d1
        moveq   #4,%d3
        moveq   #SVC_HEX,%d7
        trap    #0
        move.w  checksum,%d2
        move.w  #FIX+32*32+27,%d1
        moveq   #SVC_HEX,%d7
        trap    #0
        rts

        .section .rodata
title:  .asciz  "Z A P P E R"
hex_digits:
        .ascii  "0123456789ABCDEF"
soft_dips:
        .ascii  "ZAPPER         "
        .rept   17
        .byte   0xFF
        .endr
        .even
kind_table:
        .long   walker_init, spinner_init, counter_init, dropper_init
hook_table:
        .long   hook_even, hook_odd, hook_idle
mode_table:
        .long   mode_calm, mode_busy, mode_frenzy, mode_calm
bank_entry:
        .long   bank_border

| director script: op, operands...
director:
        .byte   1, 0, 8                 | spawn walker on row 8
        .byte   2, 20
        .byte   1, 1, 10                | spinner
        .byte   1, 2, 12                | counter
        .byte   2, 30
        .byte   1, 3, 14                | dropper
        .byte   5, 0                    | flash
        .byte   7, 1                    | busy mode
        .byte   2, 40
        .byte   1, 0, 16
        .byte   6, 1                    | odd hook
        .byte   3, 25
        .byte   1, 3, 20
        .byte   2, 25
        .byte   5, 2                    | shuffle
        .byte   1, 1, 18
        .byte   7, 2                    | frenzy
        .byte   2, 60
        .byte   5, 1                    | bonus
        .byte   6, 0
        .byte   7, 0
        .byte   1, 2, 22
        .byte   2, 50
        .byte   6, 2
        .byte   1, 3, 9
        .byte   2, 90
        .byte   0
        .even

| ---- the second megabyte: border and a ROM checksum ---------------------

        .section .bank,"ax"
bank_border:
        move.w  frame+2,%d0
        and.w   #7,%d0
        bne.s   2f
        move.w  #FIX+1*32+5,VRAM_ADDR
        move.w  #32,VRAM_MOD
        move.w  frame+2,%d1
        lsr.w   #3,%d1
        and.w   #1,%d1
        add.w   #'=',%d1
        moveq   #37,%d0
1:      move.w  %d1,VRAM_DATA
        dbra    %d0,1b
        bsr.s   bank_sum
2:      rts
bank_sum:
        lea     bank_border(%pc),%a0
        moveq   #0,%d0
        move.w  #63,%d1
1:      add.w   (%a0)+,%d0
        rol.w   #1,%d0
        dbra    %d1,1b
        move.w  %d0,checksum
        rts
