// Makes the README's pictures: the program's own start-up, with the built-in
// skin and English texts, against the emulator's showcase enclosure bound in
// process (no root, FUSE or second process). OUTDIR/overview.png is the main
// window with the array's first member disk selected; OUTDIR/smart.png is that
// disk's S.M.A.R.T. window. Needs a display; scripts/screenshots.sh gives it
// one under Xvfb.
//   mervix-readme-shots OUTDIR
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QPixmap>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <QWindow>
#include <cstdio>
#include <functional>

#include "app/main_thread.h"
#include "emu_backend.h"
#include "enclosure.h"
#include "inproc_api.h"
#include "scenario.h"
#include "screens/main_form.h"
#include "screens/overview_page.h"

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

QString save(QWidget* w, const QString& path) {
    return w->grab().save(path, "PNG") ? QString() : QStringLiteral("cannot write ") + path;
}

// The pictures; an empty text when both were written.
QString shoot(MainThread& main, const QDir& out) {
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
    return e;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: mervix-readme-shots OUTDIR\n");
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
    options.langId = 0x0409;
    options.logPath = data.filePath(QStringLiteral("log"));

    QString failure = QStringLiteral("the program did not start");
    MainThread main(options);
    QTimer::singleShot(0, qApp, [&] {
        failure = shoot(main, out);
        if (MainForm* form = main.mainForm()) form->close();  // ends the loop
        QCoreApplication::quit();
    });
    bool timedOut = false;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, qApp, [&] {
        timedOut = true;
        QCoreApplication::quit();
    });
    watchdog.start(60000);
    main.run();

    if (timedOut) failure = QStringLiteral("timed out");
    if (!failure.isEmpty()) {
        std::fprintf(stderr, "mervix-readme-shots: %s\n", qPrintable(failure));
        return 1;
    }
    std::printf("%s\n%s\n", qPrintable(out.filePath(QStringLiteral("overview.png"))),
                qPrintable(out.filePath(QStringLiteral("smart.png"))));
    return 0;
}
