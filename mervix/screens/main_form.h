// The main window: frame, page selector and the pages of main.xml.
#pragma once

#include <QMenu>
#include <QStringList>
#include <QSystemTrayIcon>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <memory>

#include "core/api.h"
#include "core/event_log.h"
#include "core/monitor.h"
#include "toolkit/threads.h"

class QScreen;

namespace mervix {

class LogPage;
class OverviewPage;
class RaidPage;
class SettingsPage;

struct MainFormOptions {
    // Opens the help page; QDesktopServices::openUrl unless replaced.
    std::function<bool(const QUrl&)> openUrl;
    // Folders searched for the help page before the installed and the
    // build tree's copies; tests point it elsewhere.
    QStringList helpFolders;
    // Delay of the pop-up that follows an event.
    int popupDelayMs = 2000;
};

// What the window is made of: the composition root creates these and hands
// them over; the window observes the monitor and never asks the library for
// status itself.
struct MainFormParts {
    ApiBinding* api = nullptr;
    std::shared_ptr<Monitor> monitor;
    std::shared_ptr<EventLog> log;
};

// The pages besides the Overview that show the controller table. Each is
// called on the UI thread with the snapshot the monitoring pass accepted,
// after the Overview's tree; an empty slot is skipped.
struct DeviceViews {
    std::function<void(const SnapshotPtr&)> rebuildRaidPage;
    std::function<void(const SnapshotPtr&)> refreshSettingsPage;
};

class MainForm : public QWidget {
public:
    explicit MainForm(MainFormParts parts, MainFormOptions options = {});
    ~MainForm() override;

    // Runs once, after the layout is loaded and before the window is first
    // shown: frame and pages set up, the monitor's hooks attached, then
    // close_btn and the tray icon. The composition root then starts the
    // monitor.
    void initialise();

    // The stacked widgets of main.xml whose pages other than the first shown
    // are built after the window (see tk::loadLayout).
    static QStringList deferredStacks();

    const std::shared_ptr<Monitor>& monitor() const { return parts_.monitor; }
    ApiBinding* api() const { return parts_.api; }
    // The table the screens show: the one handed over with the last
    // device-count or end-of-pass task (never null).
    const SnapshotPtr& snapshot() const { return shown_; }
    DeviceViews& deviceViews() { return views_; }
    LogPage* logPage() const { return logPage_; }
    OverviewPage* overviewPage() const { return overview_; }
    RaidPage* raidPage() const { return raidPage_; }
    SettingsPage* settingsPage() const { return settingsPage_; }

    // Set while a firmware update runs: the tray's Exit does nothing then.
    void setFirmwareUpdating(bool on) { firmwareUpdating_ = on; }
    bool firmwareUpdating() const { return firmwareUpdating_; }
    // mute_btn: with a device, one mute command for the current device on
    // thread 1; with none, nothing.
    void muteBuzzer();
    // The tray menu's entries.
    void showFromTray();
    void exitFromTray();
    QMenu* trayMenu() const { return trayMenu_; }
    // The device whose data the detail panel, the RAID page and the
    // Settings page show.
    int currentDevice() const;

    // Set busy: monitoring pauses and the pages and their selector are
    // disabled while a RAID or firmware operation runs. Clear busy undoes it.
    void setBusy();
    void clearBusy();
    // The widget tree of main.xml; null when the skin has no such layout.
    QWidget* layoutRoot() const { return root_; }
    QSystemTrayIcon* trayIcon() const { return tray_; }

    // close_btn and the window manager's close do the same: hide to the tray
    // while an icon is there (saying so once), else end the program, except
    // during a firmware update, when the window is only minimised.
    void closeToTray();
    // The real end, whatever the tray holds (the tray's Exit, tests).
    void quit();
    // minbtn: minimised; where nothing takes that request (no window
    // manager) the window goes behind the others, or to the tray if one is
    // there.
    void minimise();
    // How often the window told the user it went on in the tray: once per
    // run at most.
    int stillRunningNotices() const { return stillRunningNotices_; }
    // Opens the help page that ships with the program; when it is missing or
    // nothing can open it, a message box says where it is looked for.
    void openHelp();
    // The help page to open: the first DAS_HELP_WEB_ADDRESS file found in
    // the help folders, or empty.
    QString helpFile() const;
    QStringList helpFolders() const;
    // Sized and placed fully inside the screen's available area: the
    // layout's size where it fits, shrunk where not, centred.
    void placeOnScreen(QScreen* screen);
    // The page selector's Ctrl+1..Ctrl+4 and the frame's tool tips.
    void initKeyboard();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    // Tab and Shift+Tab from anywhere in the window: rows that pages built
    // after the layout join the chain where they stand first.
    bool focusNextPrevChild(bool next) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void initFrame();
    void initTray();
    void attachMonitor();
    // The device-count task: every view is rebuilt.
    void onDeviceCount(const SnapshotPtr& snapshot);
    // The end-of-pass task: the RAID page only when a port's attachment
    // changed.
    void onPassEnded(const SnapshotPtr& snapshot, bool layoutChanged);
    void showTable(const SnapshotPtr& snapshot, bool rebuildRaid);
    void setControlsEnabled(bool enabled);
    void pageChosen(int page);

    MainFormParts parts_;
    MainFormOptions options_;
    SnapshotPtr shown_;
    DeviceViews views_;
    QWidget* root_ = nullptr;
    QSystemTrayIcon* tray_ = nullptr;
    LogPage* logPage_ = nullptr;
    OverviewPage* overview_ = nullptr;
    RaidPage* raidPage_ = nullptr;
    SettingsPage* settingsPage_ = nullptr;
    QMenu* trayMenu_ = nullptr;
    bool firmwareUpdating_ = false;
    bool quitting_ = false;
    int stillRunningNotices_ = 0;
    // A drag the window system would not take: moved by hand from here.
    QPoint dragOffset_;
    bool dragging_ = false;
    // Tasks sent to other threads hold this weakly: once the window is gone
    // they do nothing, without looking at the window from their thread.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    int raidPageDevice_ = 0;      // the device the RAID page was built for
    int settingsPageDevice_ = 0;  // the device the Settings page shows
};

}  // namespace mervix
