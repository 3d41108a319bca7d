// Runs discovery passes back to back through the shared library, as a
// manager refreshing its device list would, and reports each one on stdout:
//
//   pass_loop [--passes N] [--seconds S]
//
// stops after N passes or S seconds, whichever comes first (neither: runs
// until killed). One line per finished pass, written with a single write(2)
// so that a kill never leaves half a line:
//
//   pass <index> found <controllers> start_us <t0> end_us <t1>
//
// with times from CLOCK_MONOTONIC, which every process on the machine
// shares, so that a parent can tell whether passes of two children
// overlapped. The drives and the state folder come from VOLKIT_DRIVES and
// VOLKIT_STATE_DIR.
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "volkit.h"

namespace {

std::uint64_t nowUs() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

bool writeLine(const std::string& line) {
    std::size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

int usage() {
    std::fprintf(stderr, "usage: pass_loop [--passes N] [--seconds S]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    long passes = 0;
    double seconds = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc) return usage();
        if (a == "--passes")
            passes = std::strtol(argv[++i], nullptr, 10);
        else if (a == "--seconds")
            seconds = std::strtod(argv[++i], nullptr);
        else
            return usage();
    }
    const std::uint64_t until =
        seconds > 0 ? nowUs() + static_cast<std::uint64_t>(seconds * 1e6) : UINT64_MAX;
    for (long n = 0; passes == 0 || n < passes; ++n) {
        if (nowUs() >= until) break;
        CtrlInfo table[VOLKIT_MAX_CONTROLLERS];
        std::memset(table, 0, sizeof table);
        const std::uint64_t start = nowUs();
        const unsigned found = _InitAllController_(table);
        const std::uint64_t end = nowUs();
        char line[160];
        std::snprintf(line, sizeof line, "pass %ld found %u start_us %llu end_us %llu\n", n, found,
                      static_cast<unsigned long long>(start), static_cast<unsigned long long>(end));
        if (!writeLine(line)) return 1;
    }
    return 0;
}
