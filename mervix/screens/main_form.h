// The main window: frame, page selector and the pages of main.xml.
#pragma once

#include <QSystemTrayIcon>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <memory>

#include "core/api.h"
#include "core/monitor.h"
#include "toolkit/threads.h"

namespace mervix {

struct MainFormOptions {
    int refreshPeriodMs = 8000;
    // Opens the help address; QDesktopServices::openUrl unless replaced.
    std::function<bool(const QUrl&)> openUrl;
};

class MainForm : public QWidget {
public:
    explicit MainForm(ApiBinding& api, MainFormOptions options = {});
    ~MainForm() override;

    // Runs once, after the layout is loaded and before the window is first
    // shown: snapshots cleared, frame and pages set up, first refresh posted
    // to thread 0, the periodic refresh to thread 1, then close_btn and the
    // tray icon.
    void initialise();

    // The stacked widgets of main.xml whose pages other than the first shown
    // are built after the window (see tk::loadLayout).
    static QStringList deferredStacks();

    const std::shared_ptr<Monitor>& monitor() const { return monitor_; }
    // The widget tree of main.xml; null when the skin has no such layout.
    QWidget* layoutRoot() const { return root_; }
    QSystemTrayIcon* trayIcon() const { return tray_; }

    // close_btn: hide to the tray, or minimise where there is no tray, so the
    // window never becomes unreachable.
    void closeToTray();
    void openHelp();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void initFrame();
    void initTray();

    MainFormOptions options_;
    std::shared_ptr<Monitor> monitor_;
    QWidget* root_ = nullptr;
    QSystemTrayIcon* tray_ = nullptr;
    tk::TaskHandle periodicRefresh_;
};

}  // namespace mervix
