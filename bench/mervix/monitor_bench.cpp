// The CPU of a monitoring pass that finds nothing changed, against a bare
// loop that asks the library for the controller table on the same schedule:
// zero the buffer, take the library's lock, call. The library's objects and
// an emulated enclosure are in the process, so both sides do the same
// controller traffic and the difference is the pass's own bookkeeping.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/api.h"
#include "core/controller_table.h"
#include "core/event_texts.h"
#include "core/monitor.h"
#include "emu_backend.h"
#include "enclosure.h"
#include "scenario.h"

namespace {

double threadCpuUs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e6 + double(ts.tv_nsec) / 1e3;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

const char* passName(mervix::Monitor::Pass p) {
    using P = mervix::Monitor::Pass;
    switch (p) {
        case P::Busy:
            return "Busy";
        case P::NoLibrary:
            return "NoLibrary";
        case P::EmptyIgnored:
            return "EmptyIgnored";
        case P::Unchanged:
            return "Unchanged";
        case P::DeviceCount:
            return "DeviceCount";
        case P::Compared:
            return "Compared";
    }
    return "?";
}

}  // namespace

int main(int argc, char** argv) {
    // Short blocks, many of them: the two sides then see the same state of
    // a shared, noisy machine.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 201;
    const int perRound = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
    const std::string layout = argc > 3 ? argv[3] : "showcase";

    emu::EmuBackend backend;
    emu::Enclosure enclosure;
    if (layout == "sample")
        emu::scenario::sample(enclosure);
    else
        emu::scenario::showcase(enclosure);
    backend.attach(enclosure);

    mervix::ApiTable table;
#define BENCH_API_BIND(name) table.name = &_##name##_;
    MERVIX_API_SLOTS(BENCH_API_BIND)
#undef BENCH_API_BIND
    mervix::ApiBinding api(table);
    if (api.load() != 0) {
        std::fprintf(stderr, "monitor_bench: the in-process table is incomplete\n");
        return 1;
    }

    mervix::Monitor monitor(mervix::Monitor::fromLibrary(api), nullptr, mervix::EventTexts{});
    int posted = 0;  // any hook call would be work handed to the screens
    const auto countingHooks = [&posted] {
        mervix::MonitorHooks hooks;
        hooks.popup = [&posted](const mervix::MonitorEvent&) { ++posted; };
        hooks.entryAdded = [&posted](const mervix::MonitorEvent&,
                                     const mervix::EventLog::Appended&) { ++posted; };
        hooks.deviceCountChanged = [&posted](const mervix::SnapshotPtr&) { ++posted; };
        hooks.passEnded = [&posted](const mervix::SnapshotPtr&, bool) { ++posted; };
        return hooks;
    };
    monitor.setHooks(countingHooks());

    // The first pass takes the table; only the passes after it are idle.
    const mervix::Monitor::Pass first = monitor.refresh();
    if (first != mervix::Monitor::Pass::DeviceCount || monitor.snapshot()->deviceCount < 1) {
        std::fprintf(stderr, "monitor_bench: the first pass gave %s with %d controllers\n",
                     passName(first), monitor.snapshot()->deviceCount);
        return 1;
    }
    posted = 0;

    // Side by side: blocks of `calls` calls of each, alternating which
    // goes first; the median per call of each side.
    const auto sideBySide = [&](int calls, const std::function<void()>& a,
                                const std::function<void()>& b) {
        const auto block = [&](const std::function<void()>& f) {
            const double t0 = threadCpuUs();
            for (int i = 0; i < calls; ++i) f();
            return (threadCpuUs() - t0) / calls;
        };
        block(a);  // warm caches on both sides
        block(b);
        std::vector<double> aUs, bUs;
        for (int r = 0; r < rounds; ++r) {
            if (r % 2 == 0) {
                aUs.push_back(block(a));
                bUs.push_back(block(b));
            } else {
                bUs.push_back(block(b));
                aUs.push_back(block(a));
            }
        }
        return std::pair{median(aUs), median(bUs)};
    };

    int otherPasses = 0;
    mervix::Monitor::Pass odd = mervix::Monitor::Pass::Unchanged;
    const auto pass = [&](mervix::Monitor& m) {
        const mervix::Monitor::Pass p = m.refresh();
        if (p != mervix::Monitor::Pass::Unchanged) {
            ++otherPasses;
            odd = p;
        }
    };
    mervix::ControllerTable bare{};
    std::mutex* lock = api.lock();
    int bareFound = 0;
    // The enclosure's time goes on between calls as between passes.
    const auto [p, b] = sideBySide(
        perRound,
        [&] {
            enclosure.advance(mervix::Monitor::kPeriodMs);
            pass(monitor);
        },
        [&] {
            enclosure.advance(mervix::Monitor::kPeriodMs);
            std::memset(bare.data(), 0, sizeof bare);
            std::lock_guard guard(*lock);
            bareFound += api.table().InitAllController(bare.data());
        });

    // The pass's own work without the library's: a reader that copies the
    // table the library gave, against the same copy in a bare loop.
    const mervix::ControllerTable held = monitor.snapshot()->table;
    const int heldCount = monitor.snapshot()->deviceCount;
    const auto copyHeld = [&](CtrlInfo* out) {
        std::lock_guard guard(*lock);
        std::memcpy(out, held.data(), sizeof held);
        return heldCount;
    };
    mervix::Monitor quick(copyHeld, nullptr, mervix::EventTexts{});
    quick.setHooks(countingHooks());
    quick.refresh();
    posted = 0;
    const auto [qp, qb] = sideBySide(
        50 * perRound, [&] { pass(quick); },
        [&] {
            std::memset(bare.data(), 0, sizeof bare);
            bareFound += copyHeld(bare.data());
        });

    std::printf(
        "monitoring pass without change, enclosure \"%s\", %d controller(s), %d rounds x %d\n",
        layout.c_str(), monitor.snapshot()->deviceCount, rounds, perRound);
    std::printf(
        "  thread CPU per pass: monitor %.1f us, bare InitAllController %.1f us, ratio %.3f "
        "(target <= 1.10)\n",
        p, b, p / b);
    std::printf(
        "  the pass's own work (library replaced by a table copy): %.2f us vs %.2f us, %+.2f us "
        "a pass\n",
        qp, qb, qp - qb);
    std::printf("  idle passes not \"Unchanged\": %d%s%s; hook calls (work posted): %d\n",
                otherPasses, otherPasses ? ", last " : "", otherPasses ? passName(odd) : "",
                posted);
    if (bareFound <= 0) std::printf("  warning: the bare loop found no controller\n");
    return otherPasses == 0 && posted == 0 ? 0 : 2;
}
