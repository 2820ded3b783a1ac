/* Tile numbers of the test cartridge's graphics, shared by the generator
 * and the game. */
#ifndef TESTCART_TILES_H
#define TESTCART_TILES_H

/* Sprite tiles (C-ROMs) */
#define TILE_EMPTY 0x0000
#define TILE_SOLID 0x0001 /* every pixel colour 1 */
#define TILE_BALL \
    0x0002 /* 32x32 ball: +0 top left, +1 bottom left, +2 top right, +3 bottom right */
#define TILE_ARROW 0x0010   /* asymmetric arrow, shows flips */
#define TILE_ANIM8 0x0020   /* 8 frames: digits 0-7 on a disc */
#define TILE_ANIM4 0x0028   /* 4 frames: a turning bar */
#define TILE_PICTURE 0x0040 /* 64x64 picture: tile row r, column c at +r*4+c */
#define TILE_STRIPE 0x0050  /* colours 1-15 in vertical stripes */
#define TILE_RAMP 0x0060    /* 16 tiles: a vertical colour ramp, row r at +r */
#define TILE_HIGH 0x10000   /* marker in the second pair of sprite ROMs */
#define TILE_LAST 0x1FFFF   /* marker in the very last tile */

/* Fix tiles (both fix ROMs): ASCII 0x20-0x7E are the font. */
#define FIX_BLANK 0x020
#define FIX_BLOCK 0x100 /* +c: a block filled with colour c (1-15) */
#define FIX_FRAME                                                                                 \
    0x110 /* box pieces: +0 top left, +1 top, +2 top right, +3 left, +4 right, +5 bottom left, +6 \
             bottom, +7 bottom right */

#endif
