/* Hardware registers of the board as the 68000 sees them, shared by the
 * system ROM and the test game. */
#ifndef TESTCART_HW_H
#define TESTCART_HW_H

typedef unsigned char u8;
typedef unsigned short u16;
typedef unsigned int u32;
typedef signed char s8;
typedef short s16;
typedef int s32;

#define REG8(a) (*(volatile u8*)(a))
#define REG16(a) (*(volatile u16*)(a))
#define REG32(a) (*(volatile u32*)(a))

/* I/O ports */
#define P1_INPUT REG8(0x300000)      /* active low: up down left right A B C D */
#define WATCHDOG REG8(0x300001)      /* any write kicks */
#define TEST_BUTTON REG8(0x300081)   /* bit 7 clear while the test button is held */
#define SOUND_COMMAND REG8(0x320000) /* write: command; read: reply */
#define SOUND_REPLY REG8(0x320000)
#define STATUS_A REG8(0x320001) /* coin1 coin2 service ... TP data */
#define P2_INPUT REG8(0x340000)
#define STATUS_B REG8(0x380000) /* start1 select1 start2 select2 ... MVS */
#define RTC_CONTROL REG8(0x380051)

/* System latches: a byte write of any value flips the switch. */
#define LATCH_SYSTEM_VECTORS REG8(0x3A0003)
#define LATCH_CART_VECTORS REG8(0x3A0013)
#define LATCH_SYSTEM_FIX REG8(0x3A000B) /* also the system sound ROM */
#define LATCH_CART_FIX REG8(0x3A001B)   /* also the cartridge sound ROM */
#define LATCH_BACKUP_LOCK REG8(0x3A000D)
#define LATCH_BACKUP_UNLOCK REG8(0x3A001D)
#define LATCH_PALETTE_BANK1 REG8(0x3A000F)
#define LATCH_PALETTE_BANK0 REG8(0x3A001F)

/* Video chip */
#define VRAM_ADDR REG16(0x3C0000)
#define VRAM_DATA REG16(0x3C0002)
#define VRAM_MOD REG16(0x3C0004)
#define VIDEO_MODE REG16(0x3C0006)
#define TIMER_HIGH REG16(0x3C0008)
#define TIMER_LOW REG16(0x3C000A)
#define IRQ_ACK REG16(0x3C000C)

#define MODE_TIMER_IRQ 0x10
#define MODE_TIMER_ARM_ON_LOAD 0x20
#define MODE_TIMER_ARM_ON_VBLANK 0x40
#define MODE_TIMER_REPEAT 0x80
#define MODE_ANIM_OFF 0x08

#define ACK_RESET 1
#define ACK_TIMER 2
#define ACK_VBLANK 4

#define PALETTE ((volatile u16*)0x400000)
#define BACKUP_RAM ((volatile u8*)0xD00000)

/* Video RAM layout */
#define VRAM_SCB1(n) ((u16)((n)*64))
#define VRAM_FIX 0x7000
#define VRAM_SCB2 0x8000
#define VRAM_SCB3 0x8200
#define VRAM_SCB4 0x8400

#define FIX_AT(col, row) ((u16)(VRAM_FIX + (col)*32 + (row)))

/* Cartridge header */
#define CART_ENTRY 0x000122

/* Backup RAM layout written by the system ROM */
#define BACKUP_SIGNATURE_OFFSET 0
#define BACKUP_BOOTS_OFFSET 8

#define kick_watchdog() (WATCHDOG = 0)

#endif
