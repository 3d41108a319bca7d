#include "main_form.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeySequence>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QSizeGrip>
#include <QStackedWidget>
#include <QStyleOption>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>

#include "log_page.h"
#include "msg_box.h"
#include "overview_page.h"
#include "raid_page.h"
#include "settings_page.h"
#include "toolkit/layout.h"
#include "toolkit/strings.h"

namespace mervix {

namespace {
// Small enough for a 1280x800 screen at scale 2 (640x400 points less the
// panels), large enough for the left column and a page's headings.
constexpr QSize kMinimumSize(560, 340);
// How long a minimise request may take before it counts as lost.
constexpr int kMinimiseCheckMs = 400;
constexpr int kTrayMessageMs = 6000;
}  // namespace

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
        // The skin's border (style sheet, #MainForm) is painted in this margin,
        // so the window stands apart from a light desktop.
        setAttribute(Qt::WA_StyledBackground);
        auto* outer = new QVBoxLayout(this);
        outer->setContentsMargins(1, 1, 1, 1);
        outer->addWidget(root_);
        // The pages scroll inside the right column when the window is smaller
        // than they are, so the window can shrink to fit any screen.
        if (auto* pages = root_->findChild<QStackedWidget*>(QStringLiteral("page_list"))) {
            QWidget* holder = pages->parentWidget();
            if (holder && holder->layout()) {
                auto* scroll = new QScrollArea(holder);
                scroll->setObjectName(QStringLiteral("page_scroll"));
                scroll->setFrameShape(QFrame::NoFrame);
                scroll->setWidgetResizable(true);
                scroll->setFocusPolicy(Qt::NoFocus);
                delete holder->layout()->replaceWidget(pages, scroll);
                scroll->setWidget(pages);
            }
        }
        resize(root_->size() + QSize(2, 2));
        // Without a frame of the window system, the corner grip resizes.
        auto* grip = new QSizeGrip(this);
        grip->setObjectName(QStringLiteral("size_grip"));
        grip->resize(grip->sizeHint());
        grip->raise();
    } else {
        // Without its layout the window keeps the system's frame, so that it
        // can still be moved and closed.
        setWindowFlags(Qt::Window | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
        resize(1000, 550);
    }
    setMinimumSize(kMinimumSize);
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
    initKeyboard();
    initTray();
}

void MainForm::initKeyboard() {
    // The pages on Ctrl+1..Ctrl+4, in the selector's order.
    const char* selectors[] = {"opb1", "opb2", "opb3", "opb4"};
    for (int i = 0; i < 4; ++i) {
        auto* option = tk::control<QAbstractButton>(root_, selectors[i]);
        if (!option) continue;
        auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | (Qt::Key_1 + i)), this);
        connect(shortcut, &QShortcut::activated, option, [option] {
            if (option->isEnabled()) option->click();
        });
        option->setToolTip(
            option->toolTip().isEmpty()
                ? QKeySequence(Qt::CTRL | (Qt::Key_1 + i)).toString(QKeySequence::NativeText)
                : option->toolTip());
    }
    if (auto* min = tk::control<QAbstractButton>(root_, "minbtn"))
        min->setToolTip(tk::text("DAS_MINIMIZE"));
    if (auto* close = tk::control<QAbstractButton>(root_, "close_btn"))
        close->setToolTip(tk::text("DAS_CLOSE"));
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
        connect(min, &QAbstractButton::clicked, this, &MainForm::minimise);
    if (auto* help = tk::control<QAbstractButton>(root_, "question_btn"))
        connect(help, &QAbstractButton::clicked, this, &MainForm::openHelp);
    // The caption strip and the left column's title both drag the window.
    for (const char* handle : {"caption", "brand"})
        if (QWidget* w = tk::control(root_, handle)) w->installEventFilter(this);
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
    quit();
}

void MainForm::quit() {
    quitting_ = true;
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

void MainForm::closeToTray() { close(); }

void MainForm::minimise() {
    showMinimized();
    // A window manager takes the window off the screen; without one the
    // request is lost and the window would stay in front as if the button
    // did nothing.
    QTimer::singleShot(kMinimiseCheckMs, this, [this] {
        QWindow* window = windowHandle();
        if (!isVisible() || !window || !window->isExposed()) return;
        if (tray_ && tray_->isVisible()) {
            hide();
            return;
        }
        setWindowState(windowState() & ~Qt::WindowMinimized);
        lower();
    });
}

QStringList MainForm::helpFolders() const {
    QStringList folders = options_.helpFolders;
    // Installed: <prefix>/bin/mervix beside <prefix>/share/doc/mervix; the
    // build tree lays its copy out the same way.
    folders << QDir::cleanPath(QCoreApplication::applicationDirPath() +
                               QStringLiteral("/../share/doc/mervix"));
#ifdef MERVIX_HELP_BUILD_DIR
    folders << QStringLiteral(MERVIX_HELP_BUILD_DIR);
#endif
    folders.removeDuplicates();
    return folders;
}

QString MainForm::helpFile() const {
    const QString page = tk::text("DAS_HELP_WEB_ADDRESS");
    // A page name, never a path: the language file cannot point elsewhere.
    if (page.isEmpty() || page.contains(QLatin1Char('/'))) return {};
    for (const QString& folder : helpFolders()) {
        const QFileInfo file(QDir(folder).filePath(page));
        if (file.isFile() && file.isReadable()) return file.absoluteFilePath();
    }
    return {};
}

void MainForm::openHelp() {
    const QString file = helpFile();
    if (!file.isEmpty()) {
        const QUrl url = QUrl::fromLocalFile(file);
        const bool opened =
            options_.openUrl ? options_.openUrl(url) : QDesktopServices::openUrl(url);
        if (opened) return;
    }
    // Nothing could show it (no file, no browser): say where it is, so the
    // user can open it by hand.
    QStringList places;
    if (file.isEmpty()) {
        for (const QString& folder : helpFolders())
            places << QDir(folder).filePath(tk::text("DAS_HELP_WEB_ADDRESS"));
    } else {
        places << file;
    }
    const QString where = places.join(QLatin1Char('\n'));
    showInfoBox(tk::text("DAS_HELP_CANNOT_OPEN").replace(QStringLiteral("%1"), where), this);
}

void MainForm::placeOnScreen(QScreen* screen) {
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    // The layout's size where it fits; the window never starts larger than
    // the area, and never below the minimum unless the area itself is.
    setMinimumSize(kMinimumSize.boundedTo(area.size()));
    const QSize wanted = (root_ ? root_->size() + QSize(2, 2) : size()).boundedTo(area.size());
    resize(wanted.expandedTo(minimumSize()).boundedTo(area.size()));
    QRect frame(QPoint(), size());
    frame.moveCenter(area.center());
    // Centred, then pulled inside where rounding left a pixel over.
    frame.moveLeft(std::max(area.left(), std::min(frame.left(), area.right() - frame.width() + 1)));
    frame.moveTop(std::max(area.top(), std::min(frame.top(), area.bottom() - frame.height() + 1)));
    move(frame.topLeft());
}

void MainForm::closeEvent(QCloseEvent* event) {
    // close_btn and the window manager's close (Alt+F4) land here alike:
    // with an icon in the tray the program goes on behind it.
    if (!quitting_ && tray_ && tray_->isVisible()) {
        event->ignore();
        hide();
        if (stillRunningNotices_ == 0) {
            ++stillRunningNotices_;
            tray_->showMessage(tk::text("DAS_SOFTWARE_NAME"), tk::text("DAS_TRAY_STILL_RUNNING"),
                               QSystemTrayIcon::Information, kTrayMessageMs);
        }
        return;
    }
    // An update stopped half-way would leave the controller without working
    // firmware: while one runs, closing only puts the window out of the way.
    if (!quitting_ && firmwareUpdating_) {
        event->ignore();
        minimise();
        return;
    }
    // The real end of the program. The library is unloaded by the UI
    // thread's clean-up once thread 1 has stopped, so no refresh can still
    // be inside it.
    if (parts_.monitor) parts_.monitor->stop();
    if (tray_) tray_->hide();
    event->accept();
    QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

bool MainForm::focusNextPrevChild(bool next) {
    tk::orderTabsByTree(this);
    return QWidget::focusNextPrevChild(next);
}

void MainForm::paintEvent(QPaintEvent*) {
    // The style sheet's border and background of #MainForm.
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

bool MainForm::eventFilter(QObject* watched, QEvent* event) {
    // Dragging the caption strip or the title moves the frameless window,
    // through the window system where it can (Wayland, snapping), by hand
    // where it cannot.
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() != Qt::LeftButton) break;
            if (windowHandle() && windowHandle()->startSystemMove()) return true;
            dragging_ = true;
            dragOffset_ = mouse->globalPosition().toPoint() - frameGeometry().topLeft();
            return true;
        }
        case QEvent::MouseMove:
            if (dragging_) {
                move(static_cast<QMouseEvent*>(event)->globalPosition().toPoint() - dragOffset_);
                return true;
            }
            break;
        case QEvent::MouseButtonRelease:
            if (dragging_) {
                dragging_ = false;
                return true;
            }
            break;
        case QEvent::MouseButtonDblClick:
            // The caption's double click maximises and restores, as a system
            // caption does.
            if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
                if (isMaximized())
                    showNormal();
                else
                    showMaximized();
                return true;
            }
            break;
        default:
            break;
    }
    return QWidget::eventFilter(watched, event);
}

void MainForm::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (auto* grip = findChild<QSizeGrip*>(QStringLiteral("size_grip"), Qt::FindDirectChildrenOnly))
        grip->move(width() - grip->width() - 1, height() - grip->height() - 1);
}

}  // namespace mervix
