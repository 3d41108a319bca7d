#include "main_thread.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QStringList>

#include "core/event_texts.h"
#include "core/language.h"
#include "instance_channel.h"
#include "instance_lock.h"
#include "library_places.h"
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
        // Name the file and where it was looked for, so the user can put it
        // in one of those places.
        request.content = tk::text("DAS_LACK_VOLKIT")
                              .replace(QStringLiteral("%1"),
                                       librarySearchPlaces(api_.library()).join(QLatin1Char('\n')));
        request.secondText = tk::text("DAS_CONFIRM");
        request.quitOnClose = true;
        MsgBox* box = MsgBox::show(request);
        listenForSecondStart([box = QPointer<MsgBox>(box)] {
            if (!box) return;
            box->raise();
            box->activateWindow();
        });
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
    mainForm_->placeOnScreen(QGuiApplication::primaryScreen());
    mainForm_->show();
    mainForm_->activateWindow();
    // A second start shows the window, from the tray or from under others.
    listenForSecondStart([form = mainForm_] {
        if (form) form->showFromTray();
    });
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

void MainThread::listenForSecondStart(std::function<void()> show) {
    if (options_.instanceSocket.isEmpty()) return;
    instanceServer_ = std::make_unique<InstanceServer>(options_.instanceSocket, std::move(show));
}

int MainThread::run() {
    if (initialise()) QApplication::exec();
    cleanup();
    return 0;
}

void MainThread::cleanup() {
    instanceServer_.reset();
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
    const InstanceLock::Result held = lock.acquire();
    if (held == InstanceLock::Result::HeldElsewhere) {
        // No window of our own: ask the running one to come forward, then end
        // quietly even if it does not answer.
        QCoreApplication app(argc, argv);
        askRunningInstanceToShow(QString::fromStdString(InstanceLock::socketPath()));
        return 0;
    }
    if (held == InstanceLock::Result::Acquired)
        options.instanceSocket = QString::fromStdString(InstanceLock::socketPath());
    QApplication app(argc, argv);
    MainThread mainThread(std::move(options));
    return mainThread.run();
}

}  // namespace mervix
