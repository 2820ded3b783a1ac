/* The few C library routines the compiler may call by itself. */
#include "hw.h"

typedef unsigned long size_t;

void* memset(void* dest, int value, size_t n) {
    u8* d = (u8*)dest;
    while (n--) *d++ = (u8)value;
    return dest;
}

void* memcpy(void* dest, const void* src, size_t n) {
    u8* d = (u8*)dest;
    const u8* s = (const u8*)src;
    while (n--) *d++ = *s++;
    return dest;
}
