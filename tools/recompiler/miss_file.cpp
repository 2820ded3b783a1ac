#include "tools/recompiler/miss_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/checked_file.h"

int read_miss_file(const char* path, std::vector<uint32_t>& out) {
    // A FIFO or a device would hold the translation or never end.
    bool refused = false;
    FILE* f = open_regular(path, &refused);
    if (!f) {
        if (refused) return -1;
        if (errno == ENOENT) return 0;
        fprintf(stderr, "error: cannot open %s: %s\n", path, strerror(errno));
        return -1;
    }
    char line[256];
    while (fgets(line, sizeof line, f)) {
        char* end = nullptr;
        const unsigned long v = strtoul(line, &end, 16);
        if (end != line) out.push_back(uint32_t(v));
        // The rest of an overlong line is not a line of its own.
        while (!strchr(line, '\n') && fgets(line, sizeof line, f)) {
        }
    }
    const bool failed = ferror(f);
    fclose(f);
    if (failed) {
        fprintf(stderr, "error: cannot read %s\n", path);
        return -1;
    }
    return 0;
}

int read_miss_file(const char* path, std::vector<entry_seed>& seeds) {
    std::vector<uint32_t> addresses;
    if (read_miss_file(path, addresses) != 0) return -1;
    for (uint32_t address : addresses) seeds.push_back({address, entry_source::miss_file});
    return 0;
}
