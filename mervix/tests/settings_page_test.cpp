// The Settings page in the real window, against the emulator in process:
// the firmware identity read from the controller, Browse, and the firmware
// update from a package file, its early refusals, its paced progress on a
// clock of the test's own and its outcome, with the library's update held
// until the test lets it answer.
#include "screens/settings_page.h"

#include <QAbstractButton>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "app/main_thread.h"
#include "emu_backend.h"
#include "enclosure.h"
#include "firmware.h"
#include "inproc_api.h"
#include "scenario.h"
#include "screens/main_form.h"
#include "support.h"
#include "toolkit/layout.h"
#include "toolkit/threads.h"

using namespace mervix;

namespace {

// The library as the page meets it: the statically linked exports, with
// GetFirmwareInfo able to fail, IsFirmwareInfoMatched counted, and
// FirmwareUpdate recorded and held until the test answers for it (or lets
// the library run the real update on the emulator).
struct Library {
    struct Update {
        int device;
        int mode;
        QByteArray image;  // as handed over, before the library stamps it
        std::thread::id thread;
    };

    std::mutex m;
    std::condition_variable cv;
    bool infoFails = false;
    bool held = false;
    std::optional<int> answer;  // empty: the real update
    int matchCalls = 0;
    std::vector<Update> updates;

    void reset() {
        std::lock_guard lock(m);
        infoFails = held = false;
        answer.reset();
        matchCalls = 0;
        updates.clear();
    }
    void hold() {
        std::lock_guard lock(m);
        held = true;
    }
    void release(std::optional<int> result) {
        {
            std::lock_guard lock(m);
            answer = result;
            held = false;
        }
        cv.notify_all();
    }
    std::vector<Update> seen() {
        std::lock_guard lock(m);
        return updates;
    }
    int matches() {
        std::lock_guard lock(m);
        return matchCalls;
    }
};

Library& library() {
    static Library l;
    return l;
}

int readInfo(std::uint8_t ctrl, FirmwareInfo* info) {
    {
        std::lock_guard lock(library().m);
        if (library().infoFails) return 0;
    }
    return _GetFirmwareInfo_(ctrl, info);
}

int matchImage(const FirmwareInfo* info, const std::uint8_t* image) {
    {
        std::lock_guard lock(library().m);
        ++library().matchCalls;
    }
    return _IsFirmwareInfoMatched_(info, image);
}

int updateFirmware(std::uint8_t ctrl, std::uint8_t mode, std::uint32_t length,
                   std::uint8_t* image) {
    Library& l = library();
    std::unique_lock lock(l.m);
    l.updates.push_back({ctrl, mode,
                         QByteArray(reinterpret_cast<const char*>(image), static_cast<int>(length)),
                         std::this_thread::get_id()});
    l.cv.wait(lock, [&l] { return !l.held; });
    if (l.answer) return *l.answer;
    lock.unlock();
    return _FirmwareUpdate_(ctrl, mode, length, image);
}

ApiTable wrappedTable() {
    ApiTable table = testing::inProcessTable();
    table.GetFirmwareInfo = &readInfo;
    table.IsFirmwareInfoMatched = &matchImage;
    table.FirmwareUpdate = &updateFirmware;
    return table;
}

// Waits until thread 1 has run everything posted to it so far.
bool drainThread1() {
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> ran = done->get_future();
    if (!tk::ThreadRegistry::instance().post(1, [done] { done->set_value(); })) return false;
    return ran.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
}

// Keeps thread 1 occupied until released, so that the update's worker runs
// only when the test says.
class Thread1Held {
public:
    Thread1Held() {
        tk::ThreadRegistry::instance().post(1,
                                            [gate = open_.get_future().share()] { gate.wait(); });
    }
    ~Thread1Held() { release(); }
    void release() {
        if (!released_) open_.set_value();
        released_ = true;
    }

private:
    std::promise<void> open_;
    bool released_ = false;
};

// Delayed tasks on a clock the test advances; first in is first due.
struct Clock {
    std::deque<std::pair<int, std::function<void()>>> due;

    SettingsPage::Scheduler scheduler() {
        return [this](int delayMs, std::function<void()> fn) {
            due.emplace_back(delayMs, std::move(fn));
        };
    }
    // Runs the next task; its delay, or -1 when none waits.
    int step() {
        if (due.empty()) return -1;
        auto [delay, fn] = std::move(due.front());
        due.pop_front();
        fn();
        return delay;
    }
};

QStringList boxes() {
    QStringList out;
    for (MsgBox* box : testing::openBoxes())
        out << box->findChild<QLabel*>("title")->text() + ": " +
                   box->findChild<QLabel*>("content")->text();
    return out;
}

bool answerBox() {
    const QList<MsgBox*> open = testing::openBoxes();
    if (open.size() != 1) return false;
    open.first()->finish(0);
    QCoreApplication::processEvents();
    return true;
}

QString info(const QString& text) { return QStringLiteral("Information: ") + text; }

const QString kIdle =
    "bar hidden; waiting hidden; navigation page_list,opb1,opb2,opb3,opb4; busy 0; updating 0";
const QString kRunning = "bar shown; waiting shown; navigation ; busy 1; updating 1";

// The main window with its real layout on the Settings page, a monitor over
// the in-process library that has not run a pass yet, and the page's clock
// and file dialog replaced.
struct Window {
    std::shared_ptr<Monitor> monitor;
    MainForm form;
    QWidget* root = form.layoutRoot();
    SettingsPage* page = nullptr;
    Clock clock;
    QString choice;  // what the file dialog answers
    QWidget* dialogOwner = nullptr;

    explicit Window(ApiBinding& api)
        : monitor(std::make_shared<Monitor>(Monitor::fromLibrary(api), nullptr, EventTexts{})),
          form(MainFormParts{&api, monitor, nullptr}) {
        form.initialise();
        tk::buildDeferredPages(root);
        page = form.settingsPage();
        page->setScheduler(clock.scheduler());
        page->setFileChooser([this](QWidget* owner) {
            dialogOwner = owner;
            return choice;
        });
        click("opb4");
    }
    ~Window() {
        library().release(std::nullopt);
        drainThread1();
        testing::closeAllWindows();
    }

    // One monitoring pass and the redraw task it posts.
    bool takeDevice() {
        if (monitor->refresh() != Monitor::Pass::DeviceCount) return false;
        return QTest::qWaitFor([this] { return form.snapshot()->deviceCount == 1; }, 5000);
    }

    template <class T = QWidget>
    T* ctl(const char* name) const {
        return root->findChild<T*>(QString::fromLatin1(name));
    }
    QString text(const char* label) const { return ctl<QLabel>(label)->text(); }
    bool shown(const char* name) const { return ctl(name)->isVisibleTo(root); }
    void click(const char* button) { ctl<QAbstractButton>(button)->click(); }
    int bar() const { return ctl<QProgressBar>("p4_prog")->value(); }
    QString path() const { return ctl<QLineEdit>("p4_edit")->text(); }
    void choose(const QString& file) {
        choice = file;
        click("p4_btn1");
    }

    // The device block: dev | name | version | maker | buttons enabled.
    QString firmwareBlock() const {
        return QStringList{text("p4lb_dev"), text("p4lb_pn"), text("p4lb_fver"), text("p4lb_manu"),
                           QStringLiteral("browse %1 update %2")
                               .arg(ctl("p4_btn1")->isEnabled())
                               .arg(ctl("p4_btn2")->isEnabled())}
            .join(QStringLiteral(" | "));
    }

    // What an update changes around the page. The navigation as the update
    // leaves it (an open box disables the whole window besides).
    QString state() const {
        QStringList navigation;
        for (const char* name : {"page_list", "opb1", "opb2", "opb3", "opb4"})
            if (ctl(name)->isEnabledTo(&form)) navigation << name;
        return QStringLiteral("bar %1; waiting %2; navigation %3; busy %4; updating %5")
            .arg(shown("p4_prog") ? "shown" : "hidden", shown("p4lb_prog") ? "shown" : "hidden",
                 navigation.join(','))
            .arg(monitor->busy())
            .arg(form.firmwareUpdating());
    }
};

// The identity the enclosure's controller reports.
emu::Chip chipOf(emu::Enclosure& e) {
    return e.with([](emu::Model& m) { return m.state.chip; });
}

// A package this controller accepts and whose identifier matches its
// firmware; `version` tells it apart from what the flash holds.
QByteArray packageFor(const emu::Chip& chip, std::size_t length, std::uint16_t version) {
    emu::FirmwareImageRecipe want;
    want.chipVersion = chip.chipVersion;
    want.bond = static_cast<std::uint8_t>((chip.featureBytes[0] & 3) | 0x0C);
    want.vendor = chip.vendor;
    want.version = version;
    want.id0 = chip.idString0;
    want.length = length;
    const std::vector<std::uint8_t> image = emu::buildFirmwareImage(want);
    return QByteArray(reinterpret_cast<const char*>(image.data()),
                      static_cast<qsizetype>(image.size()));
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

}  // namespace

class SettingsPageTest : public QObject {
    Q_OBJECT

    std::unique_ptr<MiscThread> misc_;
    std::unique_ptr<emu::EmuBackend> backend_;
    std::unique_ptr<emu::Enclosure> enclosure_;
    std::unique_ptr<ApiBinding> api_;

private slots:
    void initTestCase() {
        QVERIFY(testing::startUiWithBuiltInSkin());
        misc_ = std::make_unique<MiscThread>();
        QVERIFY(misc_->startAndWait());
        backend_ = std::make_unique<emu::EmuBackend>();
        enclosure_ = std::make_unique<emu::Enclosure>();
        emu::scenario::showcase(*enclosure_);
        backend_->attach(*enclosure_);
        api_ = std::make_unique<ApiBinding>(wrappedTable());
        QCOMPARE(api_->load(), 0);
    }
    void cleanupTestCase() { misc_->stopAndWait(); }
    void init() { library().reset(); }
    void cleanup() { testing::closeAllWindows(); }

    void firmwareLabels_data() {
        QTest::addColumn<int>("version");
        QTest::addColumn<int>("date");
        QTest::addColumn<QString>("shown");
        QTest::newRow("digits only") << 0x0132 << 0x2406 << "V0.132-2406";
        // Upper-case hexadecimal, no leading zeros.
        QTest::newRow("letters, leading zeros") << 0x00AB << 0x0C05 << "V0.AB-C05";
        QTest::newRow("all bits") << 0xFFFF << 0x0001 << "V0.FFFF-1";
    }
    void firmwareLabels() {
        QFETCH(int, version);
        QFETCH(int, date);
        QFETCH(QString, shown);
        const emu::Chip before = chipOf(*enclosure_);
        const auto restore =
            qScopeGuard([&] { enclosure_->with([&](emu::Model& m) { m.state.chip = before; }); });
        enclosure_->with([&](emu::Model& m) {
            m.state.chip.firmwareVersion = static_cast<std::uint16_t>(version);
            m.state.chip.firmwareDate = static_cast<std::uint16_t>(date);
        });
        Window w(*api_);
        QVERIFY(w.takeDevice());

        QCOMPARE(w.firmwareBlock(),
                 "Device 1 firmware | Ondra RAID | " + shown + " | Corvane | browse 1 update 1");
        QCOMPARE(w.text("p4lb_name"), "Corvane DAVI Vudazav");
        QCOMPARE(w.text("p4lb_ver"), "2.1.8");
        QCOMPARE(w.text("p4lb_pub"), "Corvane System Ltd.");
        QCOMPARE(w.state(), kIdle);
    }

    // Without the controller's identity the page offers no update.
    void noFirmwareInformation_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("before the first pass") << "start";
        QTest::newRow("the device went away") << "gone";
        QTest::newRow("the read fails") << "fails";
    }
    void noFirmwareInformation() {
        QFETCH(QString, how);
        Window w(*api_);
        if (how != "start") {
            QVERIFY(w.takeDevice());
            QVERIFY(w.firmwareBlock().startsWith("Device 1 firmware"));
            if (how == "gone") {
                w.form.deviceViews().refreshSettingsPage(std::make_shared<const Snapshot>());
            } else {
                library().infoFails = true;
                w.form.deviceViews().refreshSettingsPage(w.form.snapshot());
            }
        }
        QCOMPARE(w.firmwareBlock(),
                 "No firmware information available |  |  |  | browse 0 update 0");
    }

    void browse() {
        Window w(*api_);
        QVERIFY(w.takeDevice());
        QVERIFY(w.ctl<QLineEdit>("p4_edit")->isReadOnly());
        const QString file = "/media/usb stick/fw 1.bin";
        w.choose(file);
        QCOMPARE(w.path(), file);
        QCOMPARE(w.dialogOwner, &w.form);
        w.choose("/other.bin");
        QCOMPARE(w.path(), "/other.bin");
        // Cancelled: the field is emptied, not left as it was.
        w.choose(QString());
        QCOMPARE(w.path(), QString());
    }

    // Update with no package chosen explains and starts nothing.
    void updateWithoutAPackage() {
        Window w(*api_);
        QVERIFY(w.takeDevice());
        for (int round = 0; round < 2; ++round) {
            if (round == 1) {  // chosen, then cancelled
                w.choose("/fw.bin");
                w.choose(QString());
            }
            w.click("p4_btn2");
            QCOMPARE(boxes(), QStringList{info("Please choose a valid update package.")});
            QCOMPARE(w.state(), kIdle);
            QVERIFY(w.clock.due.empty());
            QVERIFY(answerBox());
        }
        QVERIFY(drainThread1());
        QCOMPARE(library().matches(), 0);
        QCOMPARE(library().seen().size(), 0u);
    }

    // The worker's refusals before anything is written end the update
    // display at once: the message, the bar gone, the window usable again.
    void earlyErrors_data() {
        QTest::addColumn<QString>("package");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("matchCalls");
        QTest::newRow("missing file") << "missing"
                                      << "Firmware package not obtained." << 0;
        QTest::newRow("17 MiB") << "huge"
                                << "Not enough memory for the firmware update." << 0;
        QTest::newRow("short read") << "short"
                                    << "Failed to read firmware package!" << 0;
        QTest::newRow("another device's package")
            << "foreign"
            << "Update failed. The update package does not match the device." << 1;
        // Too short for the identifier the library compares: never handed over.
        QTest::newRow("100 bytes")
            << "tiny"
            << "Update failed. The update package does not match the device." << 0;
    }
    void earlyErrors() {
        QFETCH(QString, package);
        QFETCH(QString, message);
        QFETCH(int, matchCalls);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        Window w(*api_);
        QVERIFY(w.takeDevice());
        const emu::Chip chip = chipOf(*enclosure_);
        const QString file = dir.filePath("package.bin");
        QString loadedPath;
        std::thread::id loadedOn;
        if (package == "huge") {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QVERIFY(f.resize(17 * 1024 * 1024));  // sparse
        } else if (package == "short") {
            QVERIFY(writeFile(file, packageFor(chip, 4096, 0x0133)));
            w.page->setPackageLoader([&](const QString& path) {
                loadedPath = path;
                loadedOn = std::this_thread::get_id();
                return SettingsPage::Package{{}, "DAS_ERROR_READ_PACKAGE_FAILED"};
            });
        } else if (package == "foreign") {
            emu::Chip other = chip;
            other.idString0 = "VK-ENC4 RAID FW";
            QVERIFY(writeFile(file, packageFor(other, 4096, 0x0133)));
        } else if (package == "tiny") {
            QVERIFY(writeFile(file, packageFor(chip, 4096, 0x0133).left(100)));
        }
        w.choose(file);
        QCOMPARE(w.path(), file);

        Thread1Held held;
        w.click("p4_btn2");
        QCOMPARE(w.state(), kRunning);
        QCOMPARE(w.bar(), 3);
        QCOMPARE(boxes(), QStringList{});
        held.release();
        QVERIFY(drainThread1());
        // The next tick ends it; nothing is scheduled after.
        QCOMPARE(w.clock.step(), 2000);
        QCOMPARE(boxes(), QStringList{info(message)});
        QCOMPARE(w.state(), kIdle);
        QVERIFY(w.clock.due.empty());
        QCOMPARE(library().matches(), matchCalls);
        QCOMPARE(library().seen().size(), 0u);
        if (package == "short") {
            QCOMPARE(loadedPath, file);
            QVERIFY(loadedOn != std::this_thread::get_id());
        }
        QVERIFY(answerBox());
        // The page is ready for the next try.
        QVERIFY(w.firmwareBlock().endsWith("browse 1 update 1"));
        QCOMPARE(w.path(), file);
    }

    // The bar creeps by 3 every 2 s up to 60 while the library works; once
    // it has answered, a success completes it by 4 every second and then
    // says so, a failure says so 5 s later.
    void outcome_data() {
        QTest::addColumn<int>("answer");  // -1: the real update on the emulator
        QTest::addColumn<int>("creeps");  // ticks before the answer
        QTest::addColumn<QString>("message");
        const QString done = info("Device firmware update complete");
        const QString failed = info("Firmware update failed");
        QTest::newRow("success at once") << -1 << 0 << done;
        QTest::newRow("success once the bar stopped at 60") << -1 << 22 << done;
        QTest::newRow("failure at once") << 12 << 0 << failed;
        QTest::newRow("failure after a while") << 1 << 5 << failed;
    }
    void outcome() {
        QFETCH(int, answer);
        QFETCH(int, creeps);
        QFETCH(QString, message);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const emu::Chip chip = chipOf(*enclosure_);
        // Not a whole number of flash pages, so the last chunk is short.
        const QByteArray image = packageFor(chip, 4000, 0x0133);
        const QString file = dir.filePath("firmware.bin");
        QVERIFY(writeFile(file, image));
        Window w(*api_);
        QVERIFY(w.takeDevice());
        w.form.show();
        w.choose(file);

        library().hold();
        w.click("p4_btn2");
        QCOMPARE(w.state(), kRunning);
        QStringList seen{QStringLiteral("0:%1").arg(w.bar())};
        for (int i = 0; i < creeps; ++i)
            seen << QStringLiteral("%1:%2").arg(w.clock.step()).arg(w.bar());
        QStringList expected{"0:3"};
        for (int i = 1; i <= creeps; ++i)
            expected << QStringLiteral("2000:%1").arg(std::min(60, 3 + 3 * i));
        QCOMPARE(seen, expected);
        QCOMPARE(w.state(), kRunning);
        QCOMPARE(w.clock.due.size(), 1u);

        // The tray's Exit waits for the update.
        w.form.exitFromTray();
        QCoreApplication::processEvents();
        QVERIFY(w.form.isVisible());
        QVERIFY(w.form.firmwareUpdating());

        QTRY_COMPARE(library().seen().size(), 1u);  // the worker is in the library
        library().release(answer < 0 ? std::nullopt : std::optional<int>(answer));
        QVERIFY(drainThread1());
        const Library::Update call = library().seen().front();
        QCOMPARE(call.device, 0);
        QCOMPARE(call.mode, 2);  // the emulated controller has two banks
        QCOMPARE(call.image, image);
        QVERIFY(call.thread != std::this_thread::get_id());
        QCOMPARE(library().matches(), 1);

        // "<delay>:<bar>" for every tick from here, "box" once the message shows.
        const auto stepped = [&w] {
            const int delay = w.clock.step();
            return QStringLiteral("%1:%2").arg(delay).arg(
                boxes().isEmpty() ? QString::number(w.bar()) : QStringLiteral("box"));
        };
        int bar = w.bar();
        seen = QStringList();
        expected = QStringList();
        if (answer < 0) {
            // The tick already waiting comes at its time, the rest a second
            // apart; the message only once the bar is full.
            int delay = 2000;
            while (bar < 100) {
                bar = std::min(100, bar + 4);
                expected << QStringLiteral("%1:%2").arg(delay).arg(bar);
                delay = 1000;
            }
            expected << "1000:box";
            while (!w.clock.due.empty() && seen.size() < 100) {
                seen << stepped();
                if (boxes().isEmpty()) QCOMPARE(w.state(), kRunning);
            }
            QCOMPARE(seen, expected);
        } else {
            // The waiting tick finds the failure; the message comes 5 s later.
            QCOMPARE(stepped(), QStringLiteral("2000:%1").arg(bar));
            QCOMPARE(w.state(), kRunning);
            QCOMPARE(w.clock.due.size(), 1u);
            // The window goes on answering meanwhile.
            bool ran = false;
            QVERIFY(tk::ThreadRegistry::instance().post(0, [&ran] { ran = true; }));
            QTRY_VERIFY(ran);
            QCOMPARE(boxes(), QStringList{});
            QCOMPARE(stepped(), "5000:box");
        }
        QCOMPARE(boxes(), QStringList{message});
        QCOMPARE(w.state(), kIdle);
        QVERIFY(w.clock.due.empty());
        QVERIFY(answerBox());

        if (answer < 0) {
            // Both banks hold the package, with the controller's serial
            // number kept in it.
            QByteArray stamped = image;
            for (int i = 0; i < 4; ++i)
                stamped[248 + i] = static_cast<char>((chip.serial >> (8 * i)) & 0xFF);
            for (int bank = 0; bank < 2; ++bank) {
                const QByteArray flash = enclosure_->with([bank](emu::Model& m) {
                    const auto& b = m.state.flash.bank(bank);
                    return QByteArray(reinterpret_cast<const char*>(b.data()),
                                      static_cast<qsizetype>(b.size()));
                });
                QVERIFY2(flash.left(image.size()) == stamped, qPrintable(QString::number(bank)));
            }
        }
    }
};

QTEST_MAIN(SettingsPageTest)
#include "settings_page_test.moc"
