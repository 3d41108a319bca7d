// The Settings page: what program this is, the current device's firmware,
// and the firmware update from a package file with its paced progress.
#pragma once

#include <volkit.h>

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <atomic>
#include <functional>
#include <memory>

#include "core/api.h"
#include "core/controller_table.h"
#include "core/firmware_package.h"
#include "ui_scheduler.h"

class QAbstractButton;
class QLabel;
class QLineEdit;
class QProgressBar;

namespace mervix {

class MainForm;

class SettingsPage : public QObject {
public:
    static constexpr qint64 kMaxPackageBytes = kMaxFirmwarePackageBytes;
    static constexpr qint64 kMinPackageBytes = kMinFirmwarePackageBytes;
    static constexpr const char* kVersion = "2.1.8";

    // A package as read from its file: the image, or the key of the message
    // that says why there is none.
    struct Package {
        QByteArray image;
        const char* errorKey = nullptr;
    };
    using PackageLoader = std::function<Package(const QString& path)>;
    // The file dialog; empty when cancelled.
    using FileChooser = std::function<QString(QWidget* owner)>;
    // Runs fn on the UI thread after delayMs (the progress ticks).
    using Scheduler = UiScheduler;

    SettingsPage(QWidget* root, MainForm* form, ApiBinding* api);

    void initialise();
    // Reads the firmware identity of the device again.
    void refresh(const SnapshotPtr& snapshot, int device);

    void browse();
    void update();

    // The default loader: opens, sizes and reads the file whole.
    static Package loadPackage(const QString& path);

    void setPackageLoader(PackageLoader l) { load_ = std::move(l); }
    void setFileChooser(FileChooser c) { choose_ = std::move(c); }
    void setScheduler(Scheduler s) { schedule_ = std::move(s); }

    int progress() const { return progress_; }
    bool updating() const { return updating_; }

private:
    enum Status { Running = 0, Done = 1, Failed = 2, Refused = 3 };
    // One update's outcome, written once by the worker on thread 1.
    struct Operation {
        std::atomic<int> status{Running};
        std::atomic<const char*> errorKey{nullptr};
    };

    void build(QWidget* page);
    void tick();
    void finish(const char* messageKey);
    void setLabel(QLabel* label, const QString& text);

    QPointer<QWidget> root_;
    QPointer<MainForm> form_;
    ApiBinding* api_;
    bool built_ = false;
    SnapshotPtr snapshot_;
    int device_ = 0;
    FirmwareInfo info_{};
    bool infoRead_ = false;

    bool updating_ = false;
    int progress_ = 0;
    std::shared_ptr<Operation> operation_;

    QPointer<QLabel> devLabel_, nameLabel_, versionLabel_, makerLabel_, progLabel_;
    QPointer<QLineEdit> path_;
    QPointer<QAbstractButton> browse_, update_;
    QPointer<QProgressBar> bar_;
    PackageLoader load_;
    FileChooser choose_;
    Scheduler schedule_;
};

}  // namespace mervix
