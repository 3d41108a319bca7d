// Makes the README's pictures: the program's own start-up, with the built-in
// skin and English texts, against the emulator's showcase enclosure bound in
// process (no root, FUSE or second process). OUTDIR/overview.png is the main
// window with the array's first member disk selected; OUTDIR/smart.png is that
// disk's S.M.A.R.T. window; OUTDIR/settings.png is the Settings page with the
// controller's firmware and a package chosen; OUTDIR/raid.png is the RAID page
// creating a RAID 1 from the free disk and a second one plugged in for it, its
// request held back so that the progress bar stays up. Needs a display;
// scripts/screenshots.sh gives it one under Xvfb.
//   mervix-readme-shots OUTDIR
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <QWindow>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>

#include "app/main_thread.h"
#include "emu_backend.h"
#include "enclosure.h"
#include "inproc_api.h"
#include "scenario.h"
#include "screens/main_form.h"
#include "screens/msg_box.h"
#include "screens/overview_page.h"
#include "screens/raid_page.h"
#include "screens/settings_page.h"

using namespace mervix;

namespace {

// Runs the loop until done() holds; false after ms.
bool waitFor(const std::function<bool()>& done, int ms) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    return true;
}

// Lets the window manager place the window and the widgets paint.
void settle() {
    waitFor([] { return false; }, 400);
}

bool exposed(QWidget* w) { return w->windowHandle() && w->windowHandle()->isExposed(); }

QWidget* smartWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("SmartForm") && w->isVisible()) return w;
    return nullptr;
}

MsgBox* openBox() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("MsgBox") && w->isVisible())
            return static_cast<MsgBox*>(w);
    return nullptr;
}

// The disk row's check box of `port` on the RAID page; null when not listed.
QCheckBox* diskCheck(QListWidget* disks, int port) {
    for (int i = 0; i < disks->count(); ++i) {
        QWidget* row = disks->itemWidget(disks->item(i));
        auto* check = row ? row->findChild<QCheckBox*>() : nullptr;
        if (check && check->property("port").isValid() && check->property("port").toInt() == port)
            return check;
    }
    return nullptr;
}

QString save(QWidget* w, const QString& path) {
    return w->grab().save(path, "PNG") ? QString() : QStringLiteral("cannot write ") + path;
}

constexpr int kFreePort = 3;   // the showcase's free disk
constexpr int kAddedPort = 4;  // the disk plugged in for the RAID picture
constexpr int kRaid1 = 1;

// The RAID page during a create: RAID 1 chosen, both free disks ticked, the
// preview row, and the progress bar part way. The request is held until
// `release` is set, so the bar waits at a value worth showing.
QString shootRaid(MainForm* form, emu::Enclosure& enclosure, const QDir& out,
                  const std::shared_future<void>& release) {
    QWidget* root = form->layoutRoot();
    RaidPage* page = form->raidPage();
    auto* tab = root->findChild<QAbstractButton*>(QStringLiteral("opb2"));
    if (!page || !tab) return QStringLiteral("no RAID page");
    // A second free disk, so that there is an array to make. A free disk
    // changes no array's layout, so the pass that finds it leaves the page
    // as it was: the page is built again here, as a layout change would.
    if (!enclosure.plug(kAddedPort, emu::scenario::disk(kAddedPort, 4)))
        return QStringLiteral("cannot plug the second free disk");
    if (!waitFor([&] { return form->snapshot()->table[0].Sata[kAddedPort].PortState == 1; }, 10000))
        return QStringLiteral("the monitor never saw the second free disk");
    form->deviceViews().rebuildRaidPage(form->snapshot());
    tab->click();
    QComboBox* combo = nullptr;
    QListWidget* disks = nullptr;
    QAbstractButton* apply = nullptr;
    const bool listed = waitFor(
        [&] {
            combo = root->findChild<QComboBox*>(QStringLiteral("p2_combo"));
            disks = root->findChild<QListWidget*>(QStringLiteral("p2_list3"));
            apply = root->findChild<QAbstractButton*>(QStringLiteral("p2_btn1"));
            return combo && disks && apply && diskCheck(disks, kFreePort) &&
                   diskCheck(disks, kAddedPort);
        },
        15000);
    if (!listed) return QStringLiteral("the RAID page never listed two free disks");

    const int level = combo->findData(kRaid1);
    if (level < 0) return QStringLiteral("RAID 1 is not offered");
    combo->setCurrentIndex(level);
    emit combo->activated(level);
    for (int port : {kFreePort, kAddedPort}) diskCheck(disks, port)->click();
    if (!page->previewShown() || !apply->isEnabled())
        return QStringLiteral("the chosen disks make no array");

    page->setSender([release](int, std::vector<CreateRaidVol>, int) {
        release.wait();
        return 0;
    });
    // A tenth of the real pace: the bar gets to 40 in a second.
    page->setScheduler([](int delayMs, std::function<void()> fn) {
        QTimer::singleShot(delayMs / 10, qApp, std::move(fn));
    });
    apply->click();
    MsgBox* confirm = nullptr;
    if (!waitFor([&] { return (confirm = openBox()) != nullptr; }, 5000))
        return QStringLiteral("Apply asked nothing");
    confirm->finish(0);
    if (!waitFor([&] { return page->running() && page->progress() >= 40; }, 10000))
        return QStringLiteral("the create never got under way");
    settle();
    return save(form, out.filePath(QStringLiteral("raid.png")));
}

// The Settings page: the program, the controller's firmware as read from
// it, and a package chosen through Browse, ready to be written.
QString shootSettings(MainForm* form, const QDir& out) {
    QWidget* root = form->layoutRoot();
    SettingsPage* page = form->settingsPage();
    auto* tab = root->findChild<QAbstractButton*>(QStringLiteral("opb4"));
    if (!page || !tab) return QStringLiteral("no Settings page");
    tab->click();
    QLabel* version = nullptr;
    QAbstractButton* browse = nullptr;
    QLineEdit* path = nullptr;
    const bool read = waitFor(
        [&] {
            version = root->findChild<QLabel*>(QStringLiteral("p4lb_fver"));
            browse = root->findChild<QAbstractButton*>(QStringLiteral("p4_btn1"));
            path = root->findChild<QLineEdit*>(QStringLiteral("p4_edit"));
            return version && browse && path && !version->text().isEmpty() && browse->isEnabled();
        },
        10000);
    if (!read) return QStringLiteral("the Settings page never showed the firmware");
    const QString package = QStringLiteral("/home/user/VK-ENC5_FW_0133.bin");
    page->setFileChooser([package](QWidget*) { return package; });
    browse->click();
    if (path->text() != package) return QStringLiteral("Browse did not fill the path");
    settle();
    return save(form, out.filePath(QStringLiteral("settings.png")));
}

// The pictures; an empty text when all were written.
QString shoot(MainThread& main, emu::Enclosure& enclosure, const QDir& out,
              const std::shared_future<void>& release) {
    MainForm* form = main.mainForm();
    if (!form || !form->layoutRoot() || !form->overviewPage()) return QStringLiteral("no window");
    QTreeWidget* tree = form->overviewPage()->tree();
    if (!tree) return QStringLiteral("no tree");
    if (!waitFor([&] { return exposed(form) && tree->topLevelItemCount() > 0; }, 20000))
        return QStringLiteral("the first pass never showed the enclosure");

    QTreeWidgetItem* disk = nullptr;
    for (QTreeWidgetItemIterator it(tree); *it && !disk; ++it)
        if ((*it)->data(0, OverviewPage::kKindRole).toInt() == OverviewPage::DiskNode) disk = *it;
    if (!disk) return QStringLiteral("no member disk in the tree");
    tree->setCurrentItem(disk);
    auto* temperature = form->layoutRoot()->findChild<QLabel*>(QStringLiteral("p1lb_temp"));
    if (!form->overviewPage()->smartRead() || !temperature || temperature->text().isEmpty())
        return QStringLiteral("the disk's S.M.A.R.T. table was not read");
    settle();
    if (QString e = save(form, out.filePath(QStringLiteral("overview.png"))); !e.isEmpty())
        return e;

    auto* button = form->layoutRoot()->findChild<QAbstractButton*>(QStringLiteral("smart_btn"));
    if (!button) return QStringLiteral("no smart_btn");
    button->click();
    QWidget* smart = nullptr;
    if (!waitFor([&] { return (smart = smartWindow()) && exposed(smart); }, 10000))
        return QStringLiteral("the S.M.A.R.T. window did not open");
    settle();
    QString e = save(smart, out.filePath(QStringLiteral("smart.png")));
    smart->close();
    if (!e.isEmpty()) return e;
    // Before the RAID picture, whose held request keeps the pages disabled.
    if (e = shootSettings(form, out); !e.isEmpty()) return e;
    return shootRaid(form, enclosure, out, release);
}

}  // namespace

int main(int argc, char** argv) {
    // An optional Windows language id in hex (0x0407 German, 0x0411
    // Japanese, ...) shows the pages as a user of that language sees them.
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: mervix-readme-shots OUTDIR [LANGID]\n");
        return 2;
    }
    QApplication app(argc, argv);
    const QDir out(QString::fromLocal8Bit(argv[1]));
    if (!QDir().mkpath(out.path())) {
        std::fprintf(stderr, "mervix-readme-shots: cannot create %s\n", argv[1]);
        return 1;
    }
    // This run's event log stays out of the user's.
    QTemporaryDir data;
    if (!data.isValid()) return 1;

    emu::EmuBackend backend;
    emu::Enclosure enclosure;
    emu::scenario::showcase(enclosure);
    backend.attach(enclosure);
    ApiBinding api(testing::inProcessTable());

    StartupOptions options;
    options.api = &api;
    options.langId = argc == 3 ? std::strtoul(argv[2], nullptr, 16) : 0x0409;
    options.logPath = data.filePath(QStringLiteral("log"));
    // Passes often enough that the disk plugged in for the RAID picture
    // shows at once; the other pictures show what the first pass found.
    options.refreshPeriodMs = 500;

    QString failure = QStringLiteral("the program did not start");
    // Lets the held RAID request go, so that thread 1 can stop.
    std::promise<void> release;
    const std::shared_future<void> held = release.get_future().share();
    bool released = false;
    const auto letGo = [&] {
        if (!released) release.set_value();
        released = true;
    };
    MainThread main(options);
    QTimer::singleShot(0, qApp, [&] {
        failure = shoot(main, enclosure, out, held);
        letGo();
        if (MainForm* form = main.mainForm()) form->close();  // ends the loop
        QCoreApplication::quit();
    });
    bool timedOut = false;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, qApp, [&] {
        timedOut = true;
        letGo();
        QCoreApplication::quit();
    });
    watchdog.start(60000);
    main.run();

    if (timedOut) failure = QStringLiteral("timed out");
    if (!failure.isEmpty()) {
        std::fprintf(stderr, "mervix-readme-shots: %s\n", qPrintable(failure));
        return 1;
    }
    for (const char* name : {"overview.png", "smart.png", "settings.png", "raid.png"})
        std::printf("%s\n", qPrintable(out.filePath(QString::fromLatin1(name))));
    return 0;
}
