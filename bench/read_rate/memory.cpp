/*
 * Reads the process's memory figures from the Linux /proc/self files: one status field converted
 * to megabytes, and a reset of the resident-set peak.
 */
#include "memory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace read_rate {

double StatusMegabytes(const char *field) {
    double mb = 0.0;
    if (FILE *f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        const size_t n = std::strlen(field);
        while (std::fgets(line, sizeof line, f) != nullptr)
            if (std::strncmp(line, field, n) == 0 && line[n] == ':') mb = std::atof(line + n + 1) / 1024.0;
        std::fclose(f);
    }
    return mb;
}

void ResetPeakMemory() {
    if (FILE *f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

}  // namespace read_rate
