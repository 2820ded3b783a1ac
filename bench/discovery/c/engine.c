/* Small engine helpers shared by the demo's modules. */

/* Calls fn(item, arg) for each of count items of size bytes. */
void for_each(void* items, int count, int size, void (*fn)(void*, void*), void* arg) {
    char* p = items;
    while (count-- > 0) {
        fn(p, arg);
        p += size;
    }
}
