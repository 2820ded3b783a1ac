/* 32-bit multiply, divide and remainder for the plain 68000, called by
 * compiled C with both operands on the stack and the result in D0. */

        .text
        .globl  __mulsi3, __udivsi3, __umodsi3, __divsi3, __modsi3

| Low 32 bits of a * b from three 16 x 16 products.
__mulsi3:
        move.w  4(%sp),%d0              | high half of a
        mulu.w  10(%sp),%d0             | x low half of b
        move.w  8(%sp),%d1              | high half of b
        mulu.w  6(%sp),%d1              | x low half of a
        add.w   %d1,%d0
        swap    %d0
        clr.w   %d0
        move.w  6(%sp),%d1
        mulu.w  10(%sp),%d1
        add.l   %d1,%d0
        rts

| D0 / D1 unsigned: quotient in D0, remainder in D1; D2 and A0 changed.
| A divisor that fits 16 bits takes two DIVU steps; a wider one is done
| bit by bit.
udivmod:
        cmp.l   #0xFFFF,%d1
        bhi.s   2f
        swap    %d0
        moveq   #0,%d2
        move.w  %d0,%d2                 | high half of the dividend
        divu.w  %d1,%d2                 | remainder:quotient high
        move.w  %d2,%d0
        swap    %d0                     | quotient high : dividend low
        move.w  %d0,%d2                 | remainder : dividend low
        divu.w  %d1,%d2                 | remainder:quotient low
        move.w  %d2,%d0
        clr.w   %d2
        swap    %d2
        move.l  %d2,%d1
        rts
2:      movea.l %d1,%a0
        moveq   #0,%d1
        moveq   #31,%d2
3:      lsl.l   #1,%d0
        roxl.l  #1,%d1
        bcs.s   4f
        cmp.l   %a0,%d1
        bcs.s   5f
4:      sub.l   %a0,%d1
        addq.l  #1,%d0
5:      dbra    %d2,3b
        rts

__udivsi3:
        move.l  %d2,-(%sp)
        move.l  8(%sp),%d0
        move.l  12(%sp),%d1
        bsr.s   udivmod
        move.l  (%sp)+,%d2
        rts

__umodsi3:
        move.l  %d2,-(%sp)
        move.l  8(%sp),%d0
        move.l  12(%sp),%d1
        bsr.s   udivmod
        move.l  %d1,%d0
        move.l  (%sp)+,%d2
        rts

| Signed forms: divide the magnitudes; the quotient is negative when the
| signs differ, the remainder takes the dividend's sign.
signed_divmod:
        move.l  %d0,%d3
        eor.l   %d1,%d3                 | bit 31: sign of the quotient
        move.l  %d0,%a1                 | sign of the dividend
        tst.l   %d0
        bpl.s   1f
        neg.l   %d0
1:      tst.l   %d1
        bpl.s   2f
        neg.l   %d1
2:      bsr.s   udivmod
        tst.l   %d3
        bpl.s   3f
        neg.l   %d0
3:      move.l  %a1,%d3
        bpl.s   4f
        neg.l   %d1
4:      rts

__divsi3:
        movem.l %d2-%d3,-(%sp)
        move.l  12(%sp),%d0
        move.l  16(%sp),%d1
        bsr.s   signed_divmod
        movem.l (%sp)+,%d2-%d3
        rts

__modsi3:
        movem.l %d2-%d3,-(%sp)
        move.l  12(%sp),%d0
        move.l  16(%sp),%d1
        bsr.s   signed_divmod
        move.l  %d1,%d0
        movem.l (%sp)+,%d2-%d3
        rts
