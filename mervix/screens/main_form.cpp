#include "main_form.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QMouseEvent>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QWindow>

#include "toolkit/layout.h"
#include "toolkit/strings.h"

namespace mervix {

MainForm::MainForm(ApiBinding& api, MainFormOptions options)
    : options_(std::move(options)), monitor_(std::make_shared<Monitor>(api)) {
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

MainForm::~MainForm() { periodicRefresh_.cancel(); }

QStringList MainForm::deferredStacks() {
    return {QStringLiteral("page_list"), QStringLiteral("page1_page_list")};
}

void MainForm::initialise() {
    monitor_->clear();
    initFrame();
    // The pages' own set-up (Overview, RAID, Log, Settings) joins here, in
    // that order, as each page is built. A page's controls looked up with
    // tk::control exist at once (the lookup builds a waiting page), at the
    // price of building it before the window shows.

    auto& threads = tk::ThreadRegistry::instance();
    threads.post(0, tk::weakTask(this, [](MainForm& form) { form.monitor_->refresh(); }));
    periodicRefresh_ = threads.postRepeating(
        1, options_.refreshPeriodMs, -1, tk::weakTask(monitor_, [](Monitor& m) { m.refresh(); }));

    if (auto* close = tk::control<QAbstractButton>(root_, "close_btn"))
        connect(close, &QAbstractButton::clicked, this, &MainForm::closeToTray);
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
        connect(option, &QAbstractButton::toggled, this, [pages, i](bool on) {
            if (on && pages) pages->setCurrentIndex(i);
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

void MainForm::initTray() {
    tray_ = new QSystemTrayIcon(windowIcon(), this);
    tray_->setToolTip(tk::text("DAS_SOFTWARE_NAME"));
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
        if (r != QSystemTrayIcon::DoubleClick) return;
        showNormal();
        raise();
        activateWindow();
    });
    if (QSystemTrayIcon::isSystemTrayAvailable()) tray_->show();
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
    periodicRefresh_.cancel();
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
