// The RAID page: create one array from free disks of the current device, or
// delete arrays, with a confirmation first, the request on thread 1 and a
// paced progress bar until it ends.
#pragma once

#include <QObject>
#include <QPointer>
#include <atomic>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "core/api.h"
#include "core/controller_table.h"
#include "toolkit/row_template.h"
#include "ui_scheduler.h"

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QProgressBar;
class QStackedWidget;

namespace mervix {

class HeaderColumns;

class MainForm;

class RaidPage : public QObject {
public:
    enum Mode { Create = 0, Delete = 1 };
    // Where an operation ends: 0 running (no answer yet), 1 succeeded,
    // 2 failed.
    enum Result { Running = 0, Succeeded = 1, Failed = 2 };

    // Runs fn on the UI thread after delayMs; the page's progress ticks use
    // it, so tests run the 100-second schedule on a clock of their own.
    using Scheduler = UiScheduler;
    // Sends the records to the controller of `device` (ConfigRaid, mode 1
    // create or 2 delete), on thread 1; non-zero when it succeeded.
    using Sender = std::function<int(int device, std::vector<CreateRaidVol> records, int mode)>;

    RaidPage(QWidget* root, MainForm* form, ApiBinding* api);

    // Wires the page once its controls exist (the page may be built after
    // the window shows).
    void initialise();
    // Builds the page again for the device from the table.
    void rebuild(const SnapshotPtr& snapshot, int device);

    void setScheduler(Scheduler s) { schedule_ = std::move(s); }
    void setSender(Sender s) { send_ = std::move(s); }

    // The handlers, as the page's controls call them.
    void setMode(Mode mode);
    void levelChosen(int code);
    void diskChosen(int port);
    void diskReleased(int port);
    void arrayChosen(int raid);
    void arrayReleased(int raid);
    void resetChoice();
    void apply();
    // What Apply starts once confirmed.
    void start();

    Mode mode() const { return mode_; }
    int level() const { return level_; }
    int progress() const { return progress_; }
    bool previewShown() const { return preview_ != nullptr; }
    bool running() const { return ticking_; }

private:
    void build(QWidget* page);
    void clearPage();
    void fillDisks();
    // The chosen disks changed: preview and Apply follow.
    void choiceChanged();
    void updatePreview(bool valid);
    void setApply(bool enabled);
    void tick();
    void finish();
    void checkDisksOf(int raid, bool on);
    const CtrlInfo* device() const;
    QWidget* addRow(QListWidget* list, const tk::RowTemplate& row,
                    QListWidgetItem** item = nullptr);

    // One operation's outcome, written once by the worker on thread 1 and
    // read by the ticks: a worker that ends after its timeout writes only
    // into its own operation, never into a later one.
    struct Operation {
        std::atomic<int> result{Running};
        std::atomic<bool> workerDone{false};
        Mode mode = Create;
    };

    QPointer<QWidget> root_;
    QPointer<MainForm> form_;
    ApiBinding* api_;
    bool built_ = false;
    SnapshotPtr snapshot_;
    int device_ = 0;

    Mode mode_ = Create;
    int level_ = -1;
    std::set<int> disks_;
    std::set<int> arrays_;
    QListWidgetItem* preview_ = nullptr;
    int progress_ = 0;
    bool ticking_ = false;
    std::shared_ptr<Operation> operation_;

    QPointer<QComboBox> combo_;
    QPointer<QListWidget> arraysBoxes_, arraysTable_, disksList_;
    QPointer<QStackedWidget> choicePages_;
    QPointer<QAbstractButton> createOpt_, deleteOpt_, apply_, cancel_;
    QPointer<QLabel> opLabel_, devLabel_, noDevice_, progLabel_;
    QPointer<QWidget> devBox_;
    // The array table's headings, which its rows follow.
    HeaderColumns* columns_ = nullptr;
    QPointer<QProgressBar> bar_;
    tk::RowTemplate raidRow_;  // raidrow.xml
    tk::RowTemplate diskRow_;  // cordisk.xml
    Scheduler schedule_;
    Sender send_;
};

}  // namespace mervix
