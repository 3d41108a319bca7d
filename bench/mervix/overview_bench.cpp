// The Overview page on the real main window, measured side by side in one
// run:
//  - rebuilding the tree for 8 devices of 5 arrays with 5 disks each, then
//    the events that follow and one repaint of the tree, against a plain
//    QTreeWidget filled with as many text items in the same nesting;
//  - how long the UI thread is held when a member disk is selected, against
//    one bare GetDiskSmartInfo call under the library's lock. The library's
//    objects and an emulated enclosure are in the process.
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QTreeWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "app/skin_data.h"
#include "core/api.h"
#include "core/controller_table.h"
#include "core/language.h"
#include "core/smart_table.h"
#include "emu_backend.h"
#include "enclosure.h"
#include "inproc_api.h"
#include "scenario.h"
#include "screens/main_form.h"
#include "screens/overview_page.h"
#include "toolkit/layout.h"
#include "toolkit/skin_archive.h"
#include "toolkit/threads.h"

namespace {

constexpr int kDevices = VOLKIT_MAX_CONTROLLERS;
constexpr int kArrays = VOLKIT_RAID_PORTS;
constexpr int kDisks = VOLKIT_SATA_PORTS;

double threadCpuUs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e6 + double(ts.tv_nsec) / 1e3;
}

double wallUs() {
    return std::chrono::duration<double, std::micro>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

template <std::size_t N>
void put(char (&field)[N], const char* format, int a, int b = 0) {
    std::snprintf(field, N, format, a, b);
}

// Every device full: five arrays, each over all five disks, so that the
// tree holds 8 device nodes, 40 array nodes and 200 member nodes. The two
// variants differ in device 0 (an array rebuilding, a disk replaced), as
// consecutive tables do when monitoring publishes a change, so that nothing
// the page might keep from the previous table matches it whole.
mervix::SnapshotPtr fullEnclosures(int variant) {
    auto s = std::make_shared<mervix::Snapshot>();
    s->deviceCount = kDevices;
    s->generation = static_cast<std::uint64_t>(1 + variant);
    for (int d = 0; d < kDevices; ++d) {
        CtrlInfo& c = s->table[static_cast<std::size_t>(d)];
        c.ChipId = static_cast<std::uint16_t>(10 + d);
        c.SerialNumber = 0x5a000000u + static_cast<std::uint32_t>(d);
        for (int p = 0; p < kDisks; ++p) {
            SataEntry& e = c.Sata[p];
            put(e.ModelName, "HDS-4T%02d%02d-ENTERPRISE", d, p);
            put(e.SerialNum, "ZD%04d%04d", d, p);
            put(e.FirmwareRev, "FW%d.%d", d, p);
            e.DiskSize = 119209;  // 4 TB
            e.PortState = 2;
            e.Page0Kind = 1;
            e.Page0RaidIndex = 0;
            e.Page0MemberIndex = static_cast<std::uint8_t>(p);
            put(e.Page0RaidName, "Volume %d-%d", d, 0);
            put(e.Page0RaidSerial, "RS%04d%04d", d, 0);
        }
        for (int r = 0; r < kArrays; ++r) {
            RaidEntry& a = c.Raid[r];
            put(a.ModelName, "Volume %d-%d", d, r);
            put(a.SerialNum, "RS%04d%04d", d, r);
            a.RaidState = 1;
            a.RaidStatus = 3;
            a.RaidLevel = 5;
            a.Capacity = 4 * 119209 / kArrays;
            a.RebuildTarget = 15;
            a.MemberCount = kDisks;
            for (int m = 0; m < kDisks; ++m) {
                MemberEntry& e = a.Member[m];
                e.MemberAttrA = 1;
                e.SataPort = static_cast<std::uint8_t>(m);
                e.SegBase = static_cast<std::uint32_t>(r) * (119209 / kArrays);
                e.SegSize = 119209 / kArrays;
            }
        }
    }
    if (variant == 1) {
        CtrlInfo& c = s->table[0];
        c.Raid[0].RaidStatus = 2;
        c.Raid[0].RebuildProgress = c.Raid[0].Capacity / 3;
        put(c.Sata[4].ModelName, "WDC-8T%02d%02d-REPLACEMENT", 0, 4);
        put(c.Sata[4].SerialNum, "WX%04d%04d", 0, 4);
    }
    return s;
}

struct Cost {
    double cpu = 0;  // thread CPU, us per call
    double wall = 0;
};

// Blocks of `calls` calls of each side, the side that goes first changing
// every round; the median per call of each side.
std::pair<Cost, Cost> sideBySide(int rounds, int calls, const std::function<void()>& a,
                                 const std::function<void()>& b) {
    const auto block = [calls](const std::function<void()>& f) {
        const double c0 = threadCpuUs(), w0 = wallUs();
        for (int i = 0; i < calls; ++i) f();
        return Cost{(threadCpuUs() - c0) / calls, (wallUs() - w0) / calls};
    };
    block(a);  // warm caches on both sides
    block(b);
    std::vector<double> aCpu, aWall, bCpu, bWall;
    const auto keep = [](Cost c, std::vector<double>& cpu, std::vector<double>& wall) {
        cpu.push_back(c.cpu);
        wall.push_back(c.wall);
    };
    for (int r = 0; r < rounds; ++r) {
        if (r % 2 == 0) {
            keep(block(a), aCpu, aWall);
            keep(block(b), bCpu, bWall);
        } else {
            keep(block(b), bCpu, bWall);
            keep(block(a), aCpu, aWall);
        }
    }
    return {Cost{median(aCpu), median(aWall)}, Cost{median(bCpu), median(bWall)}};
}

void printPair(const char* what, Cost a, Cost b, const char* target) {
    std::printf("  %-28s %8.1f us vs %7.1f us (%+.1f us), ratio %.2f; wall ratio %.2f %s\n", what,
                a.cpu, b.cpu, a.cpu - b.cpu, a.cpu / b.cpu, a.wall / b.wall, target);
}

// ---- the tree ------------------------------------------------------------

int treeBench(mervix::OverviewPage& page, int rounds, int perRound) {
    QTreeWidget* tree = page.tree();
    const mervix::SnapshotPtr tables[2] = {fullEnclosures(0), fullEnclosures(1)};

    // The same texts in the same nesting, in a tree of the same size with
    // the toolkit's defaults.
    struct Texts {
        QStringList devices, arrays, disks;
    } texts[2];
    int nodes = 0;
    for (int v = 0; v < 2; ++v) {
        page.rebuildTree(tables[v]);
        QCoreApplication::processEvents();
        nodes = 0;
        for (QTreeWidgetItemIterator it(tree); *it; ++it, ++nodes) {
            const QTreeWidgetItem* item = *it;
            (!item->parent()             ? texts[v].devices
             : !item->parent()->parent() ? texts[v].arrays
                                         : texts[v].disks)
                << item->text(0);
        }
        if (nodes != kDevices * (1 + kArrays * (1 + kDisks)) ||
            texts[v].devices.size() != kDevices) {
            std::fprintf(stderr, "overview_bench: the tree holds %d nodes\n", nodes);
            return 1;
        }
    }
    QTreeWidget plain;
    plain.setHeaderHidden(true);
    plain.resize(tree->size());
    plain.show();
    QCoreApplication::processEvents();

    int plainNext = 0, pageNext = 0;
    const auto fillPlainItems = [&] {
        const Texts& t = texts[plainNext++ % 2];
        plain.clear();
        int a = 0, m = 0;
        for (const QString& dev : t.devices) {
            auto* devItem = new QTreeWidgetItem(&plain, QStringList{dev});
            for (int r = 0; r < kArrays; ++r) {
                auto* arrayItem = new QTreeWidgetItem(devItem, QStringList{t.arrays.value(a++)});
                for (int k = 0; k < kDisks; ++k)
                    new QTreeWidgetItem(arrayItem, QStringList{t.disks.value(m++)});
            }
        }
        plain.expandAll();
    };
    const auto fillPlain = [&] {
        fillPlainItems();
        QCoreApplication::processEvents();
        plain.repaint();
    };
    const auto rebuildCall = [&] { page.rebuildTree(tables[pageNext++ % 2]); };
    const auto rebuild = [&] {
        rebuildCall();
        QCoreApplication::processEvents();
        tree->repaint();
    };
    std::printf(
        "tree of %d devices x %d arrays x %d disks (%d nodes), two tables in turn; %d rounds x "
        "%d, thread CPU per rebuild\n",
        kDevices, kArrays, kDisks, nodes, rounds, perRound);
    const auto [t, p] = sideBySide(rounds, perRound, rebuild, fillPlain);
    printPair("rebuild + events + repaint:", t, p, "(target <= 2)");
    // A first split: the calls alone, their events and paint left out.
    const auto [r, q] = sideBySide(rounds, perRound, rebuildCall, fillPlainItems);
    QCoreApplication::processEvents();
    printPair("  the calls alone:", r, q, "");
    return 0;
}

// ---- a disk's selection ----------------------------------------------------

int selectionBench(mervix::OverviewPage& page, mervix::ApiBinding& api, int rounds, int perRound) {
    mervix::ControllerTable table{};
    auto snap = std::make_shared<mervix::Snapshot>();
    {
        std::lock_guard guard(*api.lock());
        snap->deviceCount = api.table().InitAllController(table.data());
    }
    snap->table = table;
    snap->generation = 2;
    if (snap->deviceCount < 1) {
        std::fprintf(stderr, "overview_bench: the emulated enclosure was not found\n");
        return 1;
    }
    // The members of the sample's RAID 1, both read in turn so that every
    // label changes its text on every call.
    std::vector<int> ports;
    const CtrlInfo& c = snap->table[0];
    for (const RaidEntry& a : c.Raid)
        if (a.RaidState == 1)
            for (const MemberEntry& m : a.Member)
                if (m.MemberAttrA == 1 && m.SataPort < kDisks) ports.push_back(m.SataPort);
    if (ports.size() < 2) {
        std::fprintf(stderr, "overview_bench: the enclosure has no array of two members\n");
        return 1;
    }
    page.rebuildTree(snap);
    QCoreApplication::processEvents();

    std::mutex* lock = api.lock();
    mervix::SmartBlock block{};
    int bareOk = 0, bareCalls = 0, pageOk = 0, pageCalls = 0;
    std::size_t next = 0, bareNext = 0;
    const auto bare = [&] {
        const int p = ports[bareNext++ % 2];
        std::memset(block.data(), 0, sizeof block);
        std::lock_guard guard(*lock);
        bareOk += api.table().GetDiskSmartInfo(0, static_cast<std::uint8_t>(p), block.data()) == 1;
        ++bareCalls;
    };
    const auto select = [&] {
        page.diskSelected(0, ports[next++ % 2], false);
        pageOk += page.smartRead();
        ++pageCalls;
    };

    // The member nodes of the tree, for the selection as a click makes it.
    std::vector<QTreeWidgetItem*> nodes;
    for (int p : {ports[0], ports[1]})
        for (QTreeWidgetItemIterator it(page.tree()); *it; ++it)
            if ((*it)->data(0, mervix::OverviewPage::kKindRole).toInt() ==
                    mervix::OverviewPage::DiskNode &&
                (*it)->data(0, mervix::OverviewPage::kDataRole).toString() ==
                    QStringLiteral("0:%1").arg(p))
                nodes.push_back(*it);
    if (nodes.size() != 2) {
        std::fprintf(stderr, "overview_bench: the members are not in the tree\n");
        return 1;
    }
    const auto clickNode = [&] {
        page.tree()->setCurrentItem(nodes[next++ % 2]);
        pageOk += page.smartRead();
        ++pageCalls;
    };

    std::printf(
        "member disk selected on the emulated enclosure (ports %d and %d in turn), %d "
        "rounds x %d, thread CPU per call\n",
        ports[0], ports[1], rounds, perRound);
    const auto [s, b] = sideBySide(rounds, perRound, select, bare);
    printPair("diskSelected vs bare call:", s, b, "(target <= 1.2)");
    const auto [t, b2] = sideBySide(rounds, perRound, clickNode, bare);
    printPair("tree selection vs bare call:", t, b2, "");
    // What follows on the loop: the labels laid out and painted.
    const auto [u, b3] = sideBySide(
        rounds, perRound,
        [&] {
            select();
            QCoreApplication::processEvents();
        },
        bare);
    printPair("diskSelected + its events:", u, b3, "");
    if (pageOk != pageCalls || bareOk != bareCalls) {
        std::printf("  warning: S.M.A.R.T. read failed: page %d of %d, bare %d of %d\n",
                    pageCalls - pageOk, pageCalls, bareCalls - bareOk, bareCalls);
        return 2;
    }
    return 0;
}

QtMessageHandler previousHandler = nullptr;

// The offscreen platform tells once per window that it keeps no size hints.
void quietPlatform(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (text.contains(QLatin1String("propagateSizeHints"))) return;
    if (previousHandler)
        previousHandler(type, context, text);
    else
        std::fprintf(stderr, "%s\n", qPrintable(text));
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
    const int treePerRound = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const int selectPerRound = argc > 3 ? std::max(1, std::atoi(argv[3])) : 50;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // A private runtime folder when the session has none, as Qt asks for one.
    struct Runtime {
        char path[40] = "/tmp/mervix-overview-bench.XXXXXX";
        bool own = !std::getenv("XDG_RUNTIME_DIR") && mkdtemp(path);
        ~Runtime() {
            if (own) rmdir(path);
        }
    } runtime;
    if (runtime.own) setenv("XDG_RUNTIME_DIR", runtime.path, 1);
    previousHandler = qInstallMessageHandler(quietPlatform);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    if (!tk::ThreadRegistry::instance().registerCurrentThread(0) ||
        !tk::skin().open(mervix::builtInSkin())) {
        std::fprintf(stderr, "overview_bench: cannot open the built-in skin\n");
        return 1;
    }
    mervix::chooseLanguage(0x0409);

    // With VOLKIT_DRIVES set (for example the drives of `volkit-emu
    // --sample --loop`), the production library reads real block devices, so
    // a S.M.A.R.T. read costs what sector round trips cost; otherwise the
    // library's objects run against the emulator in process, where a read
    // costs microseconds.
    const bool onDrives = std::getenv("VOLKIT_DRIVES") != nullptr;
    std::optional<emu::EmuBackend> backend;
    emu::Enclosure enclosure;
    if (!onDrives) {
        emu::scenario::sample(enclosure);  // RAID 1 on ports 0 and 1
        backend.emplace();
        backend->attach(enclosure);
    }
    mervix::ApiBinding api = onDrives ? mervix::ApiBinding(std::string(MERVIX_BENCH_VOLKIT))
                                      : mervix::ApiBinding(mervix::testing::inProcessTable());
    if (api.load() != 0) {
        std::fprintf(stderr, "overview_bench: the library is incomplete\n");
        return 1;
    }
    std::printf("library: %s\n", onDrives ? "libvolkit.so on VOLKIT_DRIVES"
                                          : "its objects on the emulator in process");

    int rc = 0;
    {
        // The window as the program builds it: layout, pages, style sheet,
        // shown, and every deferred page built so that none is built while
        // measured.
        mervix::MainForm form(mervix::MainFormParts{&api, nullptr, nullptr});
        form.initialise();
        tk::applyStyleSheet();
        form.show();
        QCoreApplication::processEvents();
        tk::buildDeferredPages(form.layoutRoot());
        QCoreApplication::processEvents();
        mervix::OverviewPage* page = form.overviewPage();
        if (!page || !page->tree()) {
            std::fprintf(stderr, "overview_bench: the main window has no Overview tree\n");
            rc = 1;
        } else {
            rc = treeBench(*page, rounds, treePerRound);
            if (rc == 0) rc = selectionBench(*page, api, rounds, selectPerRound);
        }
        form.hide();
    }
    tk::skin().close();
    tk::ThreadRegistry::instance().unregisterCurrentThread(0);
    return rc;
}
