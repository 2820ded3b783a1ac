/* A cartridge program: the first megabyte of the program ROM at 0x000000,
 * the second seen through the bank window at 0x200000, variables in work RAM. */
OUTPUT_FORMAT("elf32-m68k")
ENTRY(start)
MEMORY {
    rom (rx) : ORIGIN = 0x000000, LENGTH = 1M
    bank (rx) : ORIGIN = 0x200000, LENGTH = 1M
    ram (rw) : ORIGIN = 0x100000, LENGTH = 0xE000
}
SECTIONS {
    .vectors 0x000000 : { KEEP(*(.vectors)) } > rom
    .header 0x000100 : { KEEP(*(.header)) } > rom
    .text 0x000200 : { *(.text .text.*) *(.rodata .rodata.*) . = ALIGN(2); } > rom
    .got (READONLY) : { *(.got.plt) *(.got) } > rom
    .init_array (READONLY) : {
        __init_array_start = .;
        KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*) .init_array))
        __init_array_end = .;
    } > rom
    .data : { __data_start = .; *(.data .data.*) . = ALIGN(2); __data_end = .; } > ram AT > rom
    __data_load = LOADADDR(.data);
    .bss (NOLOAD) : { *(.bss .bss.* COMMON) . = ALIGN(2); __bss_end = .; } > ram
    .bank 0x200000 : AT(0x100000) { KEEP(*(.bank .bank.*)) . = ALIGN(2); } > bank
    /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) }
}
