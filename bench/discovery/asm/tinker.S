| TINKER: a demo in the habits of other assembly authors. A script of
| handler pointers and their operands drives it; modes, phases and steps
| are reached through tables of absolute words, byte offsets, pushed
| return addresses and a chain of calls; line A words and a TRAP carry
| operands; a routine copied to work RAM is patched every frame; a guarded
| call unwinds through a saved context; a coroutine runs on its own stack.

#include "board.inc"

| work RAM
        .equ    frame,      0x100002    | .l
        .equ    acc,        0x100006    | .l script accumulator
        .equ    script_pc,  0x10000A    | .l
        .equ    script_wait,0x10000E    | .w frames left to wait
        .equ    mode,       0x100010    | .w 0-4
        .equ    phase,      0x100012    | .w
        .equ    total,      0x100014    | .l
        .equ    task_sp,    0x100018    | .l stack of the task not running
        .equ    task_out,   0x10001C    | .l
        .equ    unwound,    0x100020    | .l
        .equ    context,    0x100040    | return address, stack, d2-d7/a2-a6
        .equ    ram_code,   0x100400
        .equ    task_stack, 0x100800    | top of the coroutine's stack

        .section .vectors,"ax"
        .long   0x0010F300, start
        .rept   8
        .long   crash                   | 2-9
        .endr
        .long   line_a                  | 10
        .rept   14
        .long   crash                   | 11-24
        .endr
        .long   vblank, timer, reset_irq
        .rept   5
        .long   crash                   | 28-32
        .endr
        .long   trap_arg                | 33: TRAP #1
        .rept   30
        .long   crash                   | 34-63
        .endr

        board_header 0x0C03, TINKER

        .text
        .globl  start
start:
        board_start 0x0F70
        bsr     clear_fix
        lea     title(%pc),%a1
        move.w  #FIX+12*32+3,%d1
        bsr     put_text
        bsr     copy_ram_code
        bsr     task_init
        move.l  #script,script_pc
        move.w  #7,IRQ_ACK
        move.w  #0x2000,%sr

main_loop:
        wait_vblank
        move.b  %d0,WATCHDOG
        addq.l  #1,frame
        bsr     run_script
        bsr     run_mode
        bsr     run_phase
        bsr     run_pushed
        bsr     run_chain
        bsr     run_line_a
        bsr     run_ram
        bsr     run_guarded
        bsr     task_switch
        bsr     draw
        bra.s   main_loop

        board_handlers

| ---- script: handler pointers, each followed by its operands ------------

run_script:
        tst.w   script_wait
        beq.s   1f
        subq.w  #1,script_wait
        rts
1:      movea.l script_pc,%a0
2:      movea.l (%a0)+,%a1
        jsr     (%a1)                   | reads its operands with (a0)+
        tst.w   %d0
        beq.s   2b                      | 0: the next handler in this frame
        move.l  %a0,script_pc
        rts

sc_text:
        move.w  (%a0)+,%d1
        movea.l (%a0)+,%a1
        bsr     put_text
        moveq   #0,%d0
        rts
sc_add:
        move.l  (%a0)+,%d1
        add.l   %d1,acc
        moveq   #0,%d0
        rts
sc_xor:
        move.w  (%a0)+,%d1
        eor.w   %d1,acc+2
        moveq   #0,%d0
        rts
sc_wait:
        move.w  (%a0)+,script_wait
        moveq   #1,%d0
        rts
sc_call:
        movea.l (%a0)+,%a1
        move.l  %a0,-(%sp)
        jsr     (%a1)
        movea.l (%sp)+,%a0
        moveq   #0,%d0
        rts
sc_goto:
        movea.l (%a0),%a0
        moveq   #0,%d0
        rts

bump_total:
        addi.l  #0x1111,total
        rts
flip_mode:
        addq.w  #1,mode
        cmpi.w  #5,mode
        bcs.s   1f
        clr.w   mode
1:      rts

| ---- modes: a table of absolute words, bound checked in memory ----------

run_mode:
        cmpi.w  #3,mode
        bhi.s   1f
        move.w  mode,%d0
        add.w   %d0,%d0
        movea.w mode_words(%pc,%d0.w),%a0
        jmp     (%a0)
1:      rts
mode_words:
        .word   mode_0, mode_1, mode_2, mode_3
mode_0: addq.l  #1,acc
        rts
mode_1: subq.l  #1,acc
        rts
mode_2: not.w   acc+2
        rts
mode_3: move.l  acc,%d0
        lsl.l   #1,%d0
        move.l  %d0,acc
        rts

| ---- phases: byte offsets under a mask ---------------------------------

run_phase:
        move.w  phase,%d0
        addq.w  #1,phase
        and.w   #3,%d0
        moveq   #0,%d1
        move.b  phase_offsets(%pc,%d0.w),%d1
        jmp     phase_offsets(%pc,%d1.w)
phase_offsets:
        .byte   ph_0-phase_offsets, ph_1-phase_offsets
        .byte   ph_2-phase_offsets, ph_3-phase_offsets
ph_0:   addq.l  #2,total
        rts
ph_1:   subq.l  #1,total
        rts
ph_2:   eori.w  #0x0101,total+2
        rts
ph_3:   rts

| ---- a return address pushed from a table of words ---------------------

run_pushed:
        move.w  frame+2,%d0
        lsr.w   #3,%d0
        and.w   #3,%d0
        add.w   %d0,%d0
        moveq   #0,%d1
        move.w  pushed_words(%pc,%d0.w),%d1
        move.l  %d1,-(%sp)
        rts
pushed_words:
        .word   pu_0, pu_1, pu_2, pu_3
pu_0:   addq.l  #3,acc
        rts
pu_1:   rts
pu_2:   subq.l  #2,acc
        rts
pu_3:   addq.w  #1,phase
        rts

| ---- a chain of calls entered part way ---------------------------------

run_chain:
        move.w  frame+2,%d0
        and.w   #3,%d0
        lsl.w   #2,%d0
        jmp     chain(%pc,%d0.w)
chain:
        bsr.w   step_a
        bsr.w   step_b
        bsr.w   step_c
        bsr.w   step_d
        rts
step_a: addq.l  #1,total
        rts
step_b: addi.l  #0x10,total
        rts
step_c: addi.l  #0x100,total
        rts
step_d: addi.l  #0x1000,total
        rts

| ---- line A words and a TRAP with an operand word each ------------------

run_line_a:
        move.w  total+2,%d1
        .word   0xA000, 3               | d1 += 3
        .word   0xA001, 0x00F0          | d1 ^= 0xF0
        trap    #1
        .word   0x0022                  | d1 += 0x22
        move.w  %d1,total+2
        rts

| TRAP #1: the stacked PC is the operand word, which it skips
trap_arg:
        move.l  %a0,-(%sp)
        movea.l 6(%sp),%a0
        add.w   (%a0),%d1
        movea.l (%sp)+,%a0
        addq.l  #2,2(%sp)
        rte

| the stacked PC is the line A word: the operand follows it
line_a:
        movem.l %d0/%a0,-(%sp)
        movea.l 10(%sp),%a0
        move.w  (%a0)+,%d0
        btst    #0,%d0
        bne.s   1f
        add.w   (%a0),%d1
        bra.s   2f
1:      move.w  (%a0),%d0
        eor.w   %d0,%d1
2:      movem.l (%sp)+,%d0/%a0
        addq.l  #4,2(%sp)
        rte

| ---- code copied to work RAM, its immediate patched every frame ---------

copy_ram_code:
        lea     ram_source(%pc),%a0
        lea     ram_code,%a1
        moveq   #(ram_source_end-ram_source)/2-1,%d0
1:      move.w  (%a0)+,(%a1)+
        dbra    %d0,1b
        rts
ram_source:
        move.w  #0,%d0                  | the immediate is patched
        add.w   %d0,acc+2
        rts
ram_source_end:

run_ram:
        move.w  frame+2,%d0
        and.w   #15,%d0
        move.w  %d0,ram_code+2
        jsr     ram_code
        rts

| ---- a guarded call left through a saved context -----------------------

run_guarded:
        lea     context,%a0
        bsr     save_context            | 0 when saved, 1 when resumed
        tst.l   %d0
        bne.s   1f
        move.w  frame+2,%d0
        bsr     deep_1
        addq.l  #1,unwound
        rts
1:      addi.l  #0x100,unwound
        rts

save_context:
        move.l  (%sp),(%a0)+
        lea     4(%sp),%a1
        move.l  %a1,(%a0)+
        movem.l %d2-%d7/%a2-%a6,(%a0)
        moveq   #0,%d0
        rts

| a0 context, d0 value to return
restore_context:
        movea.l (%a0)+,%a1
        movea.l (%a0)+,%sp
        movem.l (%a0),%d2-%d7/%a2-%a6
        jmp     (%a1)

deep_1:
        move.w  %d0,-(%sp)
        bsr.s   deep_2
        addq.l  #2,%sp
        rts
deep_2:
        and.w   #7,%d0
        bne.s   1f
        lea     context,%a0
        moveq   #1,%d0
        bra.s   restore_context
1:      rts

| ---- a coroutine on its own stack ---------------------------------------

task_init:
        lea     task_stack,%a1
        move.l  #task_body,-(%a1)
        move.l  %a1,task_sp
        rts

| runs the other side until it switches back
task_switch:
        move.l  %sp,%d0
        movea.l task_sp,%sp
        move.l  %d0,task_sp
        rts

task_body:
        addq.l  #1,task_out
        bsr.s   task_switch
        addi.l  #0x30,task_out
        bsr.s   task_switch
        bra.s   task_body

| ---- output -------------------------------------------------------------

draw:
        move.l  frame,%d2
        move.w  #FIX+2*32+27,%d1
        moveq   #6,%d3
        bsr.s   put_hex
        lea     values(%pc),%a2
        move.w  #FIX+2*32+6,%d4
        moveq   #4,%d5
1:      movea.l (%a2)+,%a3
        move.l  (%a3),%d2
        move.w  %d4,%d1
        moveq   #8,%d3
        bsr.s   put_hex
        addq.w  #1,%d4
        dbra    %d5,1b
        rts
values:
        .long   acc, total, task_out, unwound, mode

| d2 value, d1 fix address, d3 digits
put_hex:
        fix_hex
        rts

| a1 string, d1 fix address
put_text:
        fix_text
        rts

clear_fix:
        fix_clear
        rts

        .section .rodata
title:  .asciz  "T I N K E R"
msg_a:  .asciz  "SCRIPT A"
msg_b:  .asciz  "SCRIPT B"
hex_digits:
        .ascii  "0123456789ABCDEF"
soft_dips:
        .ascii  "TINKER         "
        .rept   17
        .byte   0xFF
        .endr
        .even

| handler, operands; handler, operands; ...
script:
        .long   sc_text
        .word   FIX+3*32+20
        .long   msg_a
        .long   sc_add
        .long   0x00012345
        .long   sc_wait
        .word   10
        .long   sc_call
        .long   bump_total
        .long   sc_xor
        .word   0x5A5A
        .long   sc_wait
        .word   7
        .long   sc_add
        .long   -3
        .long   sc_call
        .long   flip_mode
        .long   sc_wait
        .word   20
        .long   sc_text
        .word   FIX+3*32+20
        .long   msg_b
        .long   sc_wait
        .word   15
        .long   sc_goto
        .long   script
