// Start-up, the two threads and the orderly end.
#pragma once

#include <QByteArray>
#include <QPointer>
#include <functional>
#include <memory>

#include "core/api.h"
#include "core/event_log.h"
#include "core/monitor.h"
#include "toolkit/threads.h"

class QWidget;

namespace mervix {

class InstanceServer;
class MainForm;

struct StartupOptions {
    QByteArray skin;                           // empty: the archive built into the program
    ApiBinding* api = nullptr;                 // null: defaultApi()
    uint16_t langId = 0;                       // 0: from the locale variables
    int refreshPeriodMs = Monitor::kPeriodMs;  // shorter only in tests
    int popupDelayMs = 2000;
    QString logPath;                                  // empty: EventLog::defaultPath()
    std::function<bool(const QUrl&)> openUrl;         // help address seam
    std::function<void(QWidget*)> onMainWindowShown;  // measurement hook
    // The socket on which a second start asks this one to show its window;
    // empty: none (tests and tools that run beside the program).
    QString instanceSocket;
};

// Thread 1: slow work (the periodic refresh, RAID and firmware commands).
class MiscThread : public tk::WorkerThread {
public:
    MiscThread();
};

// Thread 0: runs the UI loop on the process's first thread and owns every
// window. A QApplication must exist.
class MainThread {
public:
    explicit MainThread(StartupOptions options = {});
    ~MainThread();

    // Initialisation, the UI loop, clean-up. Returns the process's exit code.
    int run();

    // Valid during run(): the main window, or null when start-up refused.
    MainForm* mainForm() const;
    const std::shared_ptr<Monitor>& monitor() const { return monitor_; }
    const std::shared_ptr<EventLog>& eventLog() const { return log_; }

private:
    bool initialise();
    void cleanup();
    void listenForSecondStart(std::function<void()> show);

    StartupOptions options_;
    ApiBinding& api_;
    std::unique_ptr<MiscThread> misc_;
    std::shared_ptr<EventLog> log_;
    std::shared_ptr<Monitor> monitor_;
    QPointer<MainForm> mainForm_;
    std::unique_ptr<InstanceServer> instanceServer_;
    bool registered_ = false;
};

// The process entry: the single-instance rule, then MainThread.
int runProcess(int argc, char** argv, StartupOptions options = {});

}  // namespace mervix
