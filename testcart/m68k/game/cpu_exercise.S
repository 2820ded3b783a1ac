/* A run through many 68000 instruction kinds and addressing modes, folded
 * into one checksum that the game shows on screen every frame:
 *   u32 cpu_exercise(u32 seed)
 * Only results and flags the 68000 defines are folded in, so the sum does
 * not depend on the flags a processor leaves undefined. Runs through the
 * bank window. */

        .section .bank,"ax"

| Fold the selected condition codes, then a register, into D6.
.macro FOLDCC mask
        move.w  %sr,%d7
        and.w   #\mask,%d7
        rol.l   #5,%d6
        eor.w   %d7,%d6
.endm
.macro FOLD reg
        move.l  \reg,%d7
        rol.l   #3,%d6
        eor.l   %d7,%d6
.endm

CC_ALL = 0x1F
CC_NZVC = 0x0F
CC_XZC = 0x15
CC_Z = 0x04

        .globl  cpu_exercise
cpu_exercise:
        movem.l %d2-%d7/%a2-%a6,-(%sp)
        move.l  48(%sp),%d0
        move.l  %d0,%d6
        move.l  %d0,%d1
        swap    %d1
        eor.l   #0x5A5AC3C3,%d1
        lea     exercise_buffer,%a0

| ---- add and subtract, with and without extend
        move.l  %d0,%d2
        add.l   %d1,%d2
        FOLDCC  CC_ALL
        FOLD    %d2
        addx.l  %d1,%d2
        FOLDCC  CC_ALL
        FOLD    %d2
        sub.w   %d0,%d2
        FOLDCC  CC_ALL
        subx.b  %d1,%d2
        FOLDCC  CC_ALL
        FOLD    %d2
        neg.l   %d2
        FOLDCC  CC_ALL
        negx.w  %d2
        FOLDCC  CC_ALL
        FOLD    %d2
        addq.w  #7,%d2
        subq.l  #3,%d2
        add.b   #0x81,%d2
        FOLDCC  CC_ALL
        FOLD    %d2
        cmp.l   %d1,%d0
        FOLDCC  CC_ALL
        cmpi.w  #0x8000,%d1
        FOLDCC  CC_ALL
        move.l  %d0,%a1
        adda.w  %d1,%a1
        suba.l  #0x1234,%a1
        FOLD    %a1

| ---- logic
        move.l  %d0,%d2
        and.l   %d1,%d2
        FOLDCC  CC_ALL
        or.w    #0x0F0F,%d2
        eor.b   %d1,%d2
        FOLDCC  CC_ALL
        not.w   %d2
        FOLDCC  CC_ALL
        FOLD    %d2

| ---- multiply and divide (the quotient and remainder of a divide that
| overflows stay as they were; only V and C are folded)
        move.w  %d0,%d2
        mulu.w  %d1,%d2
        FOLDCC  CC_ALL
        FOLD    %d2
        move.w  %d1,%d3
        muls.w  %d0,%d3
        FOLDCC  CC_ALL
        FOLD    %d3
        move.l  %d0,%d2
        lsr.l   #4,%d2
        move.w  %d1,%d3
        or.w    #1,%d3
        divu.w  %d3,%d2
        FOLDCC  0x03
        FOLD    %d2
        move.l  %d1,%d2
        asr.l   #6,%d2
        move.w  %d0,%d3
        or.w    #3,%d3
        divs.w  %d3,%d2
        FOLDCC  0x03
        FOLD    %d2
        moveq   #0,%d3
        divu.w  %d3,%d2                 | divide by zero: exception 5
        FOLD    %d2

| ---- shifts and rotates, counts from a register and immediate
        move.l  %d0,%d2
        move.l  %d1,%d3
        asl.l   %d3,%d2
        FOLDCC  CC_ALL
        FOLD    %d2
        ror.l   #3,%d3
        asr.w   %d3,%d2
        FOLDCC  CC_ALL
        FOLD    %d2
        ror.l   #5,%d3
        lsl.b   %d3,%d2
        FOLDCC  CC_ALL
        lsr.l   %d3,%d2
        FOLDCC  CC_ALL
        FOLD    %d2
        ror.l   #2,%d3
        rol.w   %d3,%d2
        FOLDCC  CC_NZVC
        ror.l   %d3,%d2
        FOLDCC  CC_NZVC
        roxl.b  %d3,%d2
        FOLDCC  CC_ALL
        roxr.w  %d3,%d2
        FOLDCC  CC_ALL
        FOLD    %d2
        asl.w   #3,%d2
        FOLDCC  CC_ALL
        ror.b   #7,%d2
        roxl.l  #1,%d2
        FOLDCC  CC_ALL
        FOLD    %d2
        move.w  %d0,(%a0)
        asl.w   (%a0)
        FOLDCC  CC_ALL
        roxr.w  (%a0)
        FOLDCC  CC_ALL
        move.w  (%a0),%d2
        FOLD    %d2

| ---- bits, in a register (mod 32) and in memory (mod 8)
        move.l  %d0,%d2
        btst    %d1,%d2
        FOLDCC  CC_Z
        bset    %d1,%d2
        bchg    #13,%d2
        ror.l   #7,%d1
        bclr    %d1,%d2
        FOLDCC  CC_Z
        FOLD    %d2
        move.b  %d0,1(%a0)
        bset    #3,1(%a0)
        bchg    %d1,1(%a0)
        FOLDCC  CC_Z
        btst    #7,1(%a0)
        FOLDCC  CC_Z
        move.b  1(%a0),%d2
        FOLD    %d2

| ---- decimal arithmetic on valid BCD (digits 0, 1, 8 and 9)
        move.b  %d0,%d2
        and.b   #0x99,%d2
        move.b  %d1,%d3
        and.b   #0x99,%d3
        move.w  #0,%ccr
        abcd    %d3,%d2
        FOLDCC  CC_XZC
        FOLD    %d2
        sbcd    %d3,%d2
        FOLDCC  CC_XZC
        FOLD    %d2
        nbcd    %d2
        FOLDCC  CC_XZC
        FOLD    %d2
        move.b  %d2,2(%a0)
        move.b  %d3,3(%a0)
        lea     3(%a0),%a1
        lea     4(%a0),%a2
        move.w  #0x04,%ccr
        abcd    -(%a1),-(%a2)
        FOLDCC  CC_XZC
        move.b  3(%a0),%d2
        FOLD    %d2

| ---- conditions: every Scc after one compare, then a DBcc loop
        cmp.w   %d1,%d0
        shi     %d2
        lsl.l   #1,%d2
        sls     %d2
        lsl.l   #1,%d2
        scc     %d2
        lsl.l   #1,%d2
        scs     %d2
        FOLD    %d2
        cmp.b   %d0,%d1
        sne     %d2
        lsl.l   #1,%d2
        seq     %d2
        lsl.l   #1,%d2
        svc     %d2
        lsl.l   #1,%d2
        svs     %d2
        FOLD    %d2
        tst.w   %d1
        spl     %d2
        lsl.l   #1,%d2
        smi     %d2
        lsl.l   #1,%d2
        sge     %d2
        lsl.l   #1,%d2
        slt     %d2
        FOLD    %d2
        cmp.l   %d0,%d1
        sgt     %d2
        lsl.l   #1,%d2
        sle     %d2
        lsl.l   #1,%d2
        st      %d2
        lsl.l   #1,%d2
        sf      %d2
        FOLD    %d2
        moveq   #9,%d2
        move.w  %d0,%d3
        and.w   #0xFF,%d3
1:      add.w   #37,%d3
        cmp.w   #300,%d3
        dbhi    %d2,1b
        FOLD    %d2
        FOLD    %d3

| ---- moves: MOVEP, MOVEM, EXG, SWAP, EXT, TAS, CMPM, MOVE to CCR
        movep.l %d0,0(%a0)
        movep.w 1(%a0),%d2
        FOLD    %d2
        move.l  (%a0),%d2
        FOLD    %d2
        movem.l %d0-%d1,4(%a0)
        movem.w 4(%a0),%d2-%d5
        FOLD    %d2
        FOLD    %d3
        FOLD    %d5
        move.l  %d0,%a2
        exg     %d1,%a2
        exg     %d1,%d2
        swap    %d2
        ext.w   %d2
        FOLDCC  CC_ALL
        ext.l   %d2
        FOLD    %d2
        FOLD    %a2
        move.b  %d0,12(%a0)
        tas     12(%a0)
        FOLDCC  CC_NZVC
        move.b  12(%a0),%d2
        FOLD    %d2
        lea     4(%a0),%a1
        lea     8(%a0),%a2
        cmpm.w  (%a1)+,(%a2)+
        FOLDCC  CC_ALL
        cmpm.b  (%a1)+,(%a2)+
        FOLDCC  CC_ALL
        move.w  %d0,%ccr
        FOLDCC  CC_ALL
        ori     #0x11,%ccr
        andi    #0xFB,%ccr
        eori    #0x03,%ccr
        FOLDCC  CC_ALL

| ---- addressing: indexed, PC-relative, LINK/UNLK, a jump table
        move.w  %d0,%d3
        and.w   #7,%d3
        lea     exercise_table(%pc),%a1
        move.b  0(%a1,%d3.w),%d2
        FOLD    %d2
        move.w  %d3,%d4
        and.w   #6,%d4
        move.l  %d4,%a3
        move.w  2(%a1,%a3.l),%d2
        FOLD    %d2
        link    %a6,#-8
        move.l  %d0,-4(%a6)
        move.l  %d1,-8(%a6)
        move.l  -4(%a6),%d2
        sub.l   -8(%a6),%d2
        unlk    %a6
        FOLD    %d2
        pea     7(%a0)
        move.l  (%sp)+,%d2
        sub.l   %a0,%d2
        FOLD    %d2
        and.w   #3,%d3
        add.w   %d3,%d3
        move.w  exercise_jumps(%pc,%d3.w),%d3
        jsr     exercise_jumps(%pc,%d3.w)
        FOLD    %d2

| ---- exceptions: TRAP, CHK out of range, TRAPV with V set
        move.l  %d0,%d2
        trap    #3
        FOLD    %d2
        move.w  #100,%d3
        move.w  %d0,%d2
        and.w   #0xFF,%d2
        chk.w   %d3,%d2                 | exception 6 when D2 > 100
        move.w  #0x7FFF,%d2
        addq.w  #1,%d2
        trapv                           | exception 7
        move.l  exercise_exceptions,%d2
        FOLD    %d2

        move.l  %d6,%d0
        movem.l (%sp)+,%d2-%d7/%a2-%a6
        rts

exercise_jumps:
        .word   2f-exercise_jumps, 3f-exercise_jumps, 4f-exercise_jumps, 5f-exercise_jumps
2:      moveq   #11,%d2
        rts
3:      move.l  %d0,%d2
        not.l   %d2
        rts
4:      moveq   #-1,%d2
        lsr.w   #4,%d2
        rts
5:      move.l  %d1,%d2
        neg.w   %d2
        rts

exercise_table:
        .byte   3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3

| Exception handlers count what happened and go on after the instruction.
        .text
        .globl  exercise_exception, exercise_trap
exercise_exception:
        addq.l  #1,exercise_exceptions
        rte
exercise_trap:
        not.l   %d2
        addq.l  #1,exercise_exceptions
        rte

        .bss
        .globl  exercise_exceptions
exercise_exceptions:
        .skip   4
exercise_buffer:
        .skip   16
