// A large event log against an empty one, measured alternately in one run:
//  - start-up: the program until its main window shows, and its resident
//    memory then, with a log of 100,000 entries and with an empty log;
//  - one new row: adding an entry to the Log page and bringing the screen up
//    to date, on a page that holds 100,000 rows and on an empty page.
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/api.h"
#include "core/event_log.h"
#include "core/log_line.h"
#include "screens/log_page.h"
#include "start_sample.h"

namespace {

constexpr int kEntries = 100000;

template <class T>
T median(std::vector<T> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double threadCpuUs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e6 + double(ts.tv_nsec) / 1e3;
}

// Entries as monitoring writes them: a few devices, minutes apart, the
// event kinds in a mix, serial numbers and array names that vary.
mervix::LogEntry entryNo(int i) {
    static const char* const arrays[] = {"RAID1 Data", "RAID5 Media", "JBOD Archive",
                                         "RAID0 Scratch", "RAID10 Backup"};
    static const char* const vendors[] = {"WD-WCC4E", "ZA1", "S4EVNX0M", "Z9A0"};
    const QString serial =
        QString::fromLatin1(vendors[i % 4]) + QString::number(1000000 + (i * 7919) % 9000000);
    const QString array = QString::fromLatin1(arrays[(i / 3) % 5]);
    const int minutes = i * 7;
    const QString time = QString::asprintf("%d/%02d/%02d %02d:%02d", 2024 + minutes / 525600,
                                           1 + (minutes / 43200) % 12, 1 + (minutes / 1440) % 28,
                                           (minutes / 60) % 24, minutes % 60);
    mervix::LogEntry e;
    e.device = QStringLiteral("Device %1").arg(1 + i % 3);
    e.time = time;
    const QString disk = QStringLiteral("Disk(") + serial + QStringLiteral("): ");
    switch (i % 6) {
        case 0:
            e.type = QStringLiteral("WARNING");
            e.info = disk + QStringLiteral("Hard drive is unplugged;") + array +
                     QStringLiteral(" RAID degraded");
            break;
        case 1:
            e.type = QStringLiteral("Information");
            e.info = disk + QStringLiteral("Hard drive is plugged in;") + array +
                     QStringLiteral(" is rebuilding");
            break;
        case 2:
            e.type = QStringLiteral("Information");
            e.info = array + QStringLiteral(" RAID rebuild completed, the array is normal again");
            break;
        case 3:
            e.type = QStringLiteral("WARNING");
            e.info = disk + QStringLiteral("Hard drive is unplugged;") + array +
                     QStringLiteral(" RAID broken");
            break;
        case 4:
            e.type = QStringLiteral("Information");
            e.info = array + QStringLiteral(" RAID created on the enclosure's free disks");
            break;
        default:
            e.type = QStringLiteral("WARNING");
            e.info = array + QStringLiteral(" RAID deleted by the user from the RAID page");
            break;
    }
    return e;
}

QByteArray logBytes(int entries) {
    QByteArray bytes;
    bytes.reserve(qsizetype(entries) * 104);
    for (int i = 0; i < entries; ++i) {
        bytes += mervix::encodeLogLine(entryNo(i));
        bytes += "\r\n";
    }
    return bytes;
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// ---- start-up ----------------------------------------------------------

using Sample = StartSample;

// Starts the program with XDG_DATA_HOME at dataHome and waits for the line
// it prints once its window is shown ("ready <VmRSS KiB>").
bool startOnce(const std::string& program, const std::string& dataHome, Sample& out) {
    setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
    return startUntilReady(program, out);
}

int startBench(const QString& bigHome, const QString& emptyHome, qint64 fileBytes, int rounds) {
    std::string libDir = MERVIX_BENCH_LIB_DIR;
    mervix::ApiBinding probe(libDir + "/libvolkit.so");
    const bool real = probe.load() == 0;
    if (!real) libDir = MERVIX_BENCH_STUB_DIR;
    setenv("LD_LIBRARY_PATH", libDir.c_str(), 1);
    setenv("VOLKIT_DRIVES", "/nonexistent/drive", 1);  // no enclosure, never the host's disks

    const std::string big = bigHome.toStdString(), empty = emptyHome.toStdString();
    std::vector<double> bigMs, emptyMs;
    std::vector<long> bigKiB, emptyKiB;
    for (int i = 0; i < rounds + 1; ++i) {  // the first round warms the page cache
        Sample a, b;
        const bool bigFirst = i % 2 == 0;
        const bool ok =
            bigFirst ? startOnce(MERVIX_BENCH_APP, big, a) && startOnce(MERVIX_BENCH_APP, empty, b)
                     : startOnce(MERVIX_BENCH_APP, empty, b) && startOnce(MERVIX_BENCH_APP, big, a);
        if (!ok) {
            std::fprintf(stderr, "log_bench: the program did not report its window\n");
            return 1;
        }
        if (i == 0) continue;
        bigMs.push_back(a.ms);
        bigKiB.push_back(a.kib);
        emptyMs.push_back(b.ms);
        emptyKiB.push_back(b.kib);
    }
    const double tA = median(bigMs), tB = median(emptyMs);
    const long mA = median(bigKiB), mB = median(emptyKiB);
    const double growth = double(mA - mB) * 1024.0;
    std::printf("start-up with a log of %d entries (%.1f MiB) vs an empty log, %d rounds, %s\n",
                kEntries, double(fileBytes) / 1048576.0, rounds,
                real ? "production libvolkit.so" : "stand-in library with all exports");
    std::printf("  time to window:   %.1f ms vs %.1f ms, ratio %.2f (target <= 1.30)\n", tA, tB,
                tA / tB);
    std::printf(
        "  resident memory:  %ld KiB vs %ld KiB, growth %.1f MiB = %.2f x the file (target <= "
        "3)\n",
        mA, mB, growth / 1048576.0, growth / double(fileBytes));

    // Where the difference goes: the log's load at page initialisation, and
    // the part of it that only reads the bytes.
    const QString path = bigHome + QLatin1Char('/') + QLatin1String(mervix::EventLog::kFolderName) +
                         QStringLiteral("/log");
    std::vector<double> loadMs, readMs;
    std::size_t loaded = 0;
    for (int i = 0; i < rounds; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        loaded = mervix::EventLog(path).load().size();
        auto t1 = std::chrono::steady_clock::now();
        QFile f(path);
        const qsizetype read = f.open(QIODevice::ReadOnly) ? f.readAll().size() : 0;
        auto t2 = std::chrono::steady_clock::now();
        loadMs.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        readMs.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
        if (read != fileBytes) {
            std::fprintf(stderr, "log_bench: cannot read back %s\n", qPrintable(path));
            return 1;
        }
    }
    std::printf("  in-process: loading the log %.1f ms (%zu entries), of which reading %.1f ms\n",
                median(loadMs), loaded, median(readMs));
    return 0;
}

// ---- one new row ---------------------------------------------------------

// The Log page on a stand-in of the main window's layout: "page3" with the
// list placeholder that the page replaces with its view.
struct Page {
    std::shared_ptr<mervix::EventLog> log;
    std::unique_ptr<mervix::LogPage> page;  // outlives the view under root
    QWidget root;

    explicit Page(const QString& path) : log(std::make_shared<mervix::EventLog>(path)) {
        auto* page3 = new QWidget(&root);
        page3->setObjectName(QStringLiteral("page3"));
        auto* list = new QWidget(page3);
        list->setObjectName(QStringLiteral("p3_list"));
        (new QVBoxLayout(page3))->addWidget(list);
        (new QVBoxLayout(&root))->addWidget(page3);
        page = std::make_unique<mervix::LogPage>(&root, nullptr, log);
        page->initialise();
        root.resize(900, 420);  // the list's share of the main window
        root.show();
        QCoreApplication::processEvents();
    }

    // One entry as monitoring hands it over, then the screen up to date.
    void add(const mervix::LogEntry& e) {
        page->addRow(e, log->epoch());
        QCoreApplication::processEvents();
        page->view()->viewport()->repaint();
    }
};

double addRows(Page& p, int first, int count) {
    const double t0 = threadCpuUs();
    for (int i = 0; i < count; ++i) p.add(entryNo(first + i));
    return (threadCpuUs() - t0) / count;
}

int rowBench(const QString& bigPath, const QString& emptyPath, int rounds, int perRound) {
    Page big(bigPath), empty(emptyPath);
    if (!big.page->view() || big.page->model().rowCount() != kEntries ||
        empty.page->model().rowCount() != 0) {
        std::fprintf(stderr, "log_bench: the pages did not load as expected (%d and %d rows)\n",
                     big.page->model().rowCount(), empty.page->model().rowCount());
        return 1;
    }
    // Building the entries is the same on both sides; keep it out of the
    // figures by timing it alone and subtracting.
    const double t0 = threadCpuUs();
    for (int i = 0; i < perRound; ++i) (void)entryNo(i);
    const double entryUs = (threadCpuUs() - t0) / perRound;

    const auto measure = [&](bool atEnd) {
        QScrollBar* bar = big.page->view()->verticalScrollBar();
        std::vector<double> bigUs, emptyUs;
        int next = kEntries;
        addRows(big, next, perRound);  // warm-up on both sides
        addRows(empty, 0, perRound);
        for (int r = 0; r < rounds; ++r) {
            // The empty page starts each round empty again.
            empty.page->clear();
            if (atEnd) bar->setValue(bar->maximum());
            if (r % 2 == 0) {
                bigUs.push_back(addRows(big, next, perRound) - entryUs);
                emptyUs.push_back(addRows(empty, 0, perRound) - entryUs);
            } else {
                emptyUs.push_back(addRows(empty, 0, perRound) - entryUs);
                bigUs.push_back(addRows(big, next, perRound) - entryUs);
            }
            next += perRound;
        }
        const double a = median(bigUs), b = median(emptyUs);
        std::printf("  %-28s %.1f us vs %.1f us, ratio %.2f (target <= 2)\n",
                    atEnd ? "list scrolled to the end:" : "list at the top (as opened):", a, b,
                    a / b);
    };
    std::printf(
        "one new row (add, process events, repaint), %d rows vs an empty page, %d rounds x %d, "
        "thread CPU per row\n",
        kEntries, rounds, perRound);
    measure(false);
    measure(true);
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
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    const int perRound = argc > 2 ? std::max(1, std::atoi(argv[2])) : 200;
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    char runtime[] = "/tmp/mervix-log-bench.XXXXXX";
    if (!mkdtemp(runtime)) return 1;
    setenv("XDG_RUNTIME_DIR", runtime, 1);
    const QString base = QString::fromLocal8Bit(runtime);
    const QString bigHome = base + QStringLiteral("/big"),
                  emptyHome = base + QStringLiteral("/empty");
    const QString file =
        QLatin1Char('/') + QLatin1String(mervix::EventLog::kFolderName) + QStringLiteral("/log");

    const QByteArray bytes = logBytes(kEntries);
    if (!writeFile(bigHome + file, bytes) || !writeFile(emptyHome + file, {})) {
        std::fprintf(stderr, "log_bench: cannot write the logs under %s\n", runtime);
        return 1;
    }
    std::printf("log of %d entries: %lld bytes, %.1f bytes a line\n", kEntries,
                static_cast<long long>(bytes.size()), double(bytes.size()) / kEntries);

    int rc = startBench(bigHome, emptyHome, bytes.size(), rounds);
    if (rc == 0) {
        previousHandler = qInstallMessageHandler(quietPlatform);
        QApplication app(argc, argv);
        // Copies, so that the start-up logs stay as they were.
        const QString rowsBig = base + QStringLiteral("/rows-big/log");
        const QString rowsEmpty = base + QStringLiteral("/rows-empty/log");
        writeFile(rowsBig, bytes);
        rc = rowBench(rowsBig, rowsEmpty, rounds, perRound);
    }
    QDir(base).removeRecursively();
    return rc;
}
