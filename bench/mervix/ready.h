// The line a benchmark child prints once its window is on screen.
#pragma once

#include <cstdio>
#include <cstring>

// Resident memory of this process in KiB (VmRSS), or -1.
inline long residentKiB() {
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return -1;
    char line[256];
    long kib = -1;
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, "VmRSS:", 6) == 0) {
            kib = std::strtol(line + 6, nullptr, 10);
            break;
        }
    }
    std::fclose(f);
    return kib;
}

inline void reportReady() {
    std::printf("ready %ld\n", residentKiB());
    std::fflush(stdout);
}
