/* Integer arithmetic helpers that the compiler calls for 32-bit multiply,
 * divide and remainder on the plain 68000. Arguments on the stack, result
 * in D0; D0-D1/A0-A1 may be changed. */

        .text
        .globl __mulsi3, __udivsi3, __umodsi3, __divsi3, __modsi3

| a * b: al*bl + ((ah*bl + al*bh) << 16)
__mulsi3:
        move.w  4(%sp),%d0
        mulu.w  10(%sp),%d0
        move.w  8(%sp),%d1
        mulu.w  6(%sp),%d1
        add.w   %d1,%d0
        swap    %d0
        clr.w   %d0
        move.w  6(%sp),%d1
        mulu.w  10(%sp),%d1
        add.l   %d1,%d0
        rts

| D0 / D2 unsigned: quotient in D0, remainder in D1. A0 is the bit count.
udivmod:
        moveq   #0,%d1
        move.w  #31,%a0
1:      add.l   %d0,%d0
        addx.l  %d1,%d1
        bcs.s   2f
        cmp.l   %d2,%d1
        bcs.s   3f
2:      sub.l   %d2,%d1
        addq.l  #1,%d0
3:      subq.w  #1,%a0
        cmp.w   #-1,%a0
        bne.s   1b
        rts

__udivsi3:
        move.l  %d2,-(%sp)
        move.l  8(%sp),%d0
        move.l  12(%sp),%d2
        bsr.s   udivmod
        move.l  (%sp)+,%d2
        rts

__umodsi3:
        move.l  %d2,-(%sp)
        move.l  8(%sp),%d0
        move.l  12(%sp),%d2
        bsr.s   udivmod
        move.l  %d1,%d0
        move.l  (%sp)+,%d2
        rts

| Signed forms: divide the magnitudes; the quotient is negative when the
| signs differ, the remainder takes the dividend's sign.
| A1 bit 0: negate quotient; bit 1: negate remainder.
sdivmod:
        sub.l   %a1,%a1
        tst.l   %d0
        bpl.s   1f
        neg.l   %d0
        addq.l  #3,%a1
1:      tst.l   %d2
        bpl.s   2f
        neg.l   %d2
        move.l  %a1,%d1
        eor.w   #1,%d1
        move.l  %d1,%a1
2:      bsr.s   udivmod
        move.l  %a1,%d2
        btst    #0,%d2
        beq.s   3f
        neg.l   %d0
3:      btst    #1,%d2
        beq.s   4f
        neg.l   %d1
4:      rts

__divsi3:
        move.l  %d2,-(%sp)
        move.l  8(%sp),%d0
        move.l  12(%sp),%d2
        bsr.s   sdivmod
        move.l  (%sp)+,%d2
        rts

__modsi3:
        move.l  %d2,-(%sp)
        move.l  8(%sp),%d0
        move.l  12(%sp),%d2
        bsr.s   sdivmod
        move.l  %d1,%d0
        move.l  (%sp)+,%d2
        rts
