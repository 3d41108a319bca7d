#include "main_form.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QMouseEvent>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QWindow>

#include "log_page.h"
#include "msg_box.h"
#include "overview_page.h"
#include "raid_page.h"
#include "settings_page.h"
#include "toolkit/layout.h"
#include "toolkit/strings.h"

namespace mervix {

MainForm::MainForm(MainFormParts parts, MainFormOptions options)
    : parts_(std::move(parts)),
      options_(std::move(options)),
      shown_(parts_.monitor ? parts_.monitor->snapshot() : std::make_shared<const Snapshot>()) {
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(tk::text("DAS_SOFTWARE_NAME"));
    setWindowIcon(QIcon(tk::skinPixmap(QStringLiteral("mervix/logo.png"))));
    // Only the pages shown first are built before the window shows (page 0
    // and its detail page 0); the others follow right after its first paint,
    // or sooner when shown or looked up.
    root_ = tk::loadLayout(QStringLiteral("mervix"), QStringLiteral("main.xml"), this,
                           deferredStacks());
    if (root_) {
        // The layout draws its own caption with close and minimise buttons.
        setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint);
        auto* outer = new QVBoxLayout(this);
        outer->setContentsMargins(0, 0, 0, 0);
        outer->addWidget(root_);
        setFixedSize(root_->size());
    } else {
        // Without its layout the window keeps the system's frame, so that it
        // can still be moved and closed.
        setWindowFlags(Qt::Window | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
        resize(1000, 550);
    }
}

MainForm::~MainForm() = default;

QStringList MainForm::deferredStacks() {
    return {QStringLiteral("page_list"), QStringLiteral("page1_page_list")};
}

void MainForm::initialise() {
    initFrame();
    // The pages' own set-up (Overview, RAID, Log, Settings) joins here, in
    // that order. A page's controls looked up with tk::control exist at once
    // (the lookup builds a waiting page), at the price of building it before
    // the window shows; tk::whenBuilt waits for the page instead.
    overview_ = new OverviewPage(root_, this, parts_.api);
    overview_->initialise();
    raidPage_ = new RaidPage(root_, this, parts_.api);
    raidPage_->initialise();
    views_.rebuildRaidPage = [this](const SnapshotPtr& snapshot) {
        raidPage_->rebuild(snapshot, currentDevice());
    };
    logPage_ = new LogPage(root_, this, parts_.log);
    logPage_->initialise();
    settingsPage_ = new SettingsPage(root_, this, parts_.api);
    settingsPage_->initialise();
    views_.refreshSettingsPage = [this](const SnapshotPtr& snapshot) {
        settingsPage_->refresh(snapshot, currentDevice());
    };
    showTable(shown_, true);
    attachMonitor();

    if (auto* close = tk::control<QAbstractButton>(root_, "close_btn"))
        connect(close, &QAbstractButton::clicked, this, &MainForm::closeToTray);
    if (auto* mute = tk::control<QAbstractButton>(root_, "mute_btn"))
        connect(mute, &QAbstractButton::clicked, this, &MainForm::muteBuzzer);
    initTray();
}

void MainForm::initFrame() {
    auto* pages = tk::control<QStackedWidget>(root_, "page_list");
    const char* selectors[] = {"opb1", "opb2", "opb3", "opb4"};
    for (int i = 0; i < 4; ++i) {
        auto* option = tk::control<QAbstractButton>(root_, selectors[i]);
        if (!option) continue;
        option->setCheckable(true);
        option->setAutoExclusive(true);
        connect(option, &QAbstractButton::toggled, this, [this, pages, i](bool on) {
            if (!on) return;
            if (pages) pages->setCurrentIndex(i);
            pageChosen(i);
        });
    }
    if (auto* first = tk::control<QAbstractButton>(root_, "opb1")) first->setChecked(true);
    if (pages) pages->setCurrentIndex(0);

    if (auto* min = tk::control<QAbstractButton>(root_, "minbtn"))
        connect(min, &QAbstractButton::clicked, this, &QWidget::showMinimized);
    if (auto* help = tk::control<QAbstractButton>(root_, "question_btn"))
        connect(help, &QAbstractButton::clicked, this, &MainForm::openHelp);
    if (QWidget* caption = tk::control(root_, "caption")) caption->installEventFilter(this);
}

namespace {

// Posts fn to the UI thread, bound weakly to the window. The guard was made
// on the UI thread and is only copied here; the window is looked at only on
// the UI thread, so a window being destroyed there is never touched from
// the pass's thread.
template <class F>
void postToForm(const QPointer<MainForm>& guard, int delayMs, F fn) {
    auto task = [guard, fn = std::move(fn)]() {
        if (MainForm* form = guard.data()) fn(*form);
    };
    auto& threads = tk::ThreadRegistry::instance();
    if (delayMs > 0)
        threads.postDelayed(0, delayMs, std::move(task));
    else
        threads.post(0, std::move(task));
}

}  // namespace

void MainForm::attachMonitor() {
    if (!parts_.monitor) return;
    // Called on the thread of the pass; everything that touches a control is
    // posted to the UI thread.
    const QPointer<MainForm> self(this);
    const int popupDelay = options_.popupDelayMs;
    MonitorHooks hooks;
    hooks.popup = [self, popupDelay](const MonitorEvent& event) {
        postToForm(self, popupDelay, [text = event.entry.info, warning = event.warning](MainForm&) {
            // Without owner: the box stands on its own when the window is hidden.
            if (warning)
                showWarningBox(text);
            else
                showInfoBox(text);
        });
    };
    hooks.entryAdded = [self](const MonitorEvent& event, const EventLog::Appended& appended) {
        postToForm(self, 0, [entry = event.entry, epoch = appended.epoch](MainForm& f) {
            if (f.logPage_) f.logPage_->addRow(entry, epoch);
        });
    };
    hooks.deviceCountChanged = [self](const SnapshotPtr& snapshot) {
        postToForm(self, 0, [snapshot](MainForm& f) { f.onDeviceCount(snapshot); });
    };
    hooks.passEnded = [self](const SnapshotPtr& snapshot, bool layoutChanged) {
        postToForm(self, 0, [snapshot, layoutChanged](MainForm& f) {
            f.onPassEnded(snapshot, layoutChanged);
        });
    };
    parts_.monitor->setHooks(std::move(hooks));
}

void MainForm::onDeviceCount(const SnapshotPtr& snapshot) { showTable(snapshot, true); }

void MainForm::onPassEnded(const SnapshotPtr& snapshot, bool layoutChanged) {
    showTable(snapshot, layoutChanged);
}

void MainForm::showTable(const SnapshotPtr& snapshot, bool rebuildRaid) {
    // Tasks of two passes may be queued at once; an older table never
    // replaces a newer one.
    if (snapshot && shown_ && snapshot->generation < shown_->generation) return;
    if (snapshot) shown_ = snapshot;
    // A rebuild makes device 0 the current one for every page.
    raidPageDevice_ = 0;
    settingsPageDevice_ = 0;
    if (overview_) overview_->rebuildTree(shown_);
    if (rebuildRaid && views_.rebuildRaidPage) views_.rebuildRaidPage(shown_);
    if (views_.refreshSettingsPage) views_.refreshSettingsPage(shown_);
}

void MainForm::setControlsEnabled(bool enabled) {
    if (QWidget* pages = tk::control(root_, "page_list")) pages->setEnabled(enabled);
    for (const char* name : {"opb1", "opb2", "opb3", "opb4"})
        if (QWidget* option = tk::control(root_, name)) option->setEnabled(enabled);
}

void MainForm::setBusy() {
    if (parts_.monitor) parts_.monitor->setBusy(true);
    setControlsEnabled(false);
}

void MainForm::clearBusy() {
    setControlsEnabled(true);
    if (parts_.monitor) parts_.monitor->setBusy(false);
}

int MainForm::currentDevice() const { return overview_ ? overview_->currentDevice() : 0; }

void MainForm::pageChosen(int page) {
    // The RAID and Settings pages are built for one device; they are built
    // again only when another device became the current one.
    const int device = currentDevice();
    if (page == 1 && device != raidPageDevice_) {
        raidPageDevice_ = device;
        if (views_.rebuildRaidPage) views_.rebuildRaidPage(shown_);
    } else if (page == 3 && device != settingsPageDevice_) {
        settingsPageDevice_ = device;
        if (views_.refreshSettingsPage) views_.refreshSettingsPage(shown_);
    }
}

void MainForm::initTray() {
    tray_ = new QSystemTrayIcon(windowIcon(), this);
    tray_->setToolTip(tk::text("DAS_SOFTWARE_NAME"));
    // The tray shows the menu on the right button, natively where the desktop
    // draws tray menus itself.
    trayMenu_ = new QMenu(this);
    trayMenu_->setObjectName(QStringLiteral("tray_menu"));
    QAction* open = trayMenu_->addAction(tk::text("DAS_OPEN_WINDOW"));
    open->setObjectName(QStringLiteral("open_tray"));
    connect(open, &QAction::triggered, this, &MainForm::showFromTray);
    QAction* exit = trayMenu_->addAction(tk::text("DAS_EXIT"));
    exit->setObjectName(QStringLiteral("exit_tray"));
    connect(exit, &QAction::triggered, this, &MainForm::exitFromTray);
    tray_->setContextMenu(trayMenu_);
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
        if (r == QSystemTrayIcon::DoubleClick) showFromTray();
    });
    if (QSystemTrayIcon::isSystemTrayAvailable()) tray_->show();
}

void MainForm::showFromTray() {
    showNormal();
    raise();
    activateWindow();
}

void MainForm::exitFromTray() {
    // An update stopped half-way would leave the controller without working
    // firmware.
    if (firmwareUpdating_) return;
    if (tray_) tray_->hide();
    close();
}

void MainForm::muteBuzzer() {
    if (!shown_ || shown_->deviceCount == 0 || !parts_.api) return;
    ApiBinding* api = parts_.api;
    const int device = currentDevice();
    tk::ThreadRegistry::instance().post(1, [alive = std::weak_ptr<int>(alive_), api, device] {
        if (alive.expired()) return;
        std::mutex* lock = api->lock();
        if (!lock) return;
        std::lock_guard guard(*lock);
        // The command's answer is not looked at: nothing to tell the user.
        if (api->usable()) api->table().SetAlarmMute(static_cast<std::uint8_t>(device));
    });
}

void MainForm::closeToTray() {
    if (tray_ && tray_->isVisible())
        hide();
    else
        showMinimized();
}

void MainForm::openHelp() {
    const QUrl url(tk::text("DAS_HELP_WEB_ADDRESS"), QUrl::StrictMode);
    if (!url.isValid() || url.isEmpty()) return;
    if (options_.openUrl)
        options_.openUrl(url);
    else
        QDesktopServices::openUrl(url);
}

void MainForm::closeEvent(QCloseEvent* event) {
    // The real end of the program (close_btn only hides). The library is
    // unloaded by the UI thread's clean-up once thread 1 has stopped, so no
    // refresh can still be inside it.
    if (parts_.monitor) parts_.monitor->stop();
    if (tray_) tray_->hide();
    event->accept();
    QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

bool MainForm::eventFilter(QObject* watched, QEvent* event) {
    // Dragging the caption strip moves the frameless window.
    if (event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && windowHandle()) {
        windowHandle()->startSystemMove();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace mervix
