// Cold start of mervix until its main window is shown, and its resident
// memory then, against a minimal Qt Widgets program showing one window,
// measured alternately in one run. Offscreen, library present, no enclosure.
#include <dlfcn.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/api.h"
#include "start_sample.h"

namespace {

using Sample = StartSample;

bool runOnce(const std::string& program, Sample& out) { return startUntilReady(program, out); }

template <class T>
T median(std::vector<T> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    // The production library when it is complete, else the stand-in with
    // every export: the start-up path is the same either way.
    std::string libDir = MERVIX_BENCH_LIB_DIR;
    mervix::ApiBinding probe(libDir + "/libvolkit.so");
    const bool real = probe.load() == 0;
    if (!real) libDir = MERVIX_BENCH_STUB_DIR;
    setenv("LD_LIBRARY_PATH", libDir.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("VOLKIT_DRIVES", "/nonexistent/drive", 1);  // no enclosure, never the host's disks
    char runtime[] = "/tmp/mervix-bench.XXXXXX";
    if (!mkdtemp(runtime)) return 1;
    setenv("XDG_RUNTIME_DIR", runtime, 1);

    std::vector<double> mervixMs, minimalMs;
    std::vector<long> mervixKiB, minimalKiB;
    for (int i = 0; i < rounds + 1; ++i) {  // the first round warms the page cache
        Sample a, b;
        if (!runOnce(MERVIX_BENCH_APP, a) || !runOnce(MERVIX_BENCH_MINIMAL, b)) {
            std::fprintf(stderr, "start_bench: a child did not report its window\n");
            return 1;
        }
        if (i == 0) continue;
        mervixMs.push_back(a.ms);
        mervixKiB.push_back(a.kib);
        minimalMs.push_back(b.ms);
        minimalKiB.push_back(b.kib);
    }
    rmdir(runtime);
    const double tA = median(mervixMs), tB = median(minimalMs);
    const long mA = median(mervixKiB), mB = median(minimalKiB);
    std::printf("mervix cold start, %d rounds, library: %s\n", rounds,
                real ? "production libvolkit.so" : "stand-in with all exports");
    std::printf(
        "  time to window:   mervix %.1f ms, minimal Qt %.1f ms, ratio %.2f (target <= 1.50)\n", tA,
        tB, tA / tB);
    std::printf(
        "  resident memory:  mervix %ld KiB, minimal Qt %ld KiB, ratio %.2f (target <= 1.50)\n", mA,
        mB, double(mA) / double(mB));
    return 0;
}
