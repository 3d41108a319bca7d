#include "main_thread.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>

#include "core/event_texts.h"
#include "core/language.h"
#include "instance_lock.h"
#include "screens/main_form.h"
#include "screens/msg_box.h"
#include "skin_data.h"
#include "toolkit/layout.h"
#include "toolkit/skin_archive.h"
#include "toolkit/strings.h"

namespace mervix {

MiscThread::MiscThread() : tk::WorkerThread(1, QStringLiteral("Global Misc Thread")) {}

MainThread::MainThread(StartupOptions options)
    : options_(std::move(options)), api_(options_.api ? *options_.api : defaultApi()) {}

MainThread::~MainThread() { cleanup(); }

MainForm* MainThread::mainForm() const { return mainForm_.data(); }

bool MainThread::initialise() {
    registered_ = tk::ThreadRegistry::instance().registerCurrentThread(0);
    if (!registered_) return false;
    // The program lives on in the tray; only the main window's close or the
    // start-up failure box ends the loop.
    QApplication::setQuitOnLastWindowClosed(false);
    misc_ = std::make_unique<MiscThread>();
    misc_->startAndWait();

    // A damaged archive is not fatal: layouts and texts are then missing and
    // the program shows what it can.
    tk::skin().open(options_.skin.isEmpty() ? builtInSkin() : options_.skin);
    tk::strings().clear();
    chooseLanguage(options_.langId ? options_.langId : userUiLanguage());

    if (api_.load() != 0) {
        tk::applyStyleSheet();
        MsgBoxRequest request;
        request.title = tk::text("DAS_INFO");
        request.content = tk::text("DAS_LACK_VOLKIT");
        request.secondText = tk::text("DAS_CONFIRM");
        request.quitOnClose = true;
        MsgBox::show(request);
        return true;
    }

    log_ = std::make_shared<EventLog>(options_.logPath.isEmpty() ? EventLog::defaultPath()
                                                                 : options_.logPath);
    monitor_ =
        std::make_shared<Monitor>(Monitor::fromLibrary(api_), log_, EventTexts::fromStringTable());
    MainFormOptions formOptions;
    formOptions.openUrl = options_.openUrl;
    formOptions.popupDelayMs = options_.popupDelayMs;
    mainForm_ = new MainForm(MainFormParts{&api_, monitor_, log_}, formOptions);
    mainForm_->setAttribute(Qt::WA_DeleteOnClose);
    mainForm_->initialise();
    // Styled once the window's widgets exist: one pass over the finished
    // tree costs far less than restyling each widget as the layout adds it.
    tk::applyStyleSheet();
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        mainForm_->move(area.center() - QPoint(mainForm_->width() / 2, mainForm_->height() / 2));
    }
    mainForm_->show();
    mainForm_->activateWindow();
    // The first pass runs on this thread once the loop starts, the later ones
    // on thread 1.
    Monitor::start(monitor_, options_.refreshPeriodMs);
    if (options_.onMainWindowShown) {
        // Queued behind the events of show(), so the window is on screen.
        QMetaObject::invokeMethod(
            mainForm_, [form = mainForm_.data(), hook = options_.onMainWindowShown] { hook(form); },
            Qt::QueuedConnection);
    }
    return true;
}

int MainThread::run() {
    if (initialise()) QApplication::exec();
    cleanup();
    return 0;
}

void MainThread::cleanup() {
    if (monitor_) monitor_->stop();
    delete mainForm_.data();
    // Thread 1 stops before the library goes, so no pass is inside it.
    if (misc_) misc_->stopAndWait();
    misc_.reset();
    monitor_.reset();
    log_.reset();
    api_.unload();
    tk::skin().close();
    if (registered_) tk::ThreadRegistry::instance().unregisterCurrentThread(0);
    registered_ = false;
}

int runProcess(int argc, char** argv, StartupOptions options) {
    InstanceLock lock;
    if (lock.acquire() == InstanceLock::Result::HeldElsewhere) return 0;
    QApplication app(argc, argv);
    MainThread mainThread(std::move(options));
    return mainThread.run();
}

}  // namespace mervix
