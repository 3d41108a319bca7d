/*
 * Runs the RAID page. It fills an array list, array check boxes, a level combo and a disk list
 * from the current device of the stored snapshot. In Create mode the chosen level and disks are
 * checked with createRequest, and a preview row and Apply follow the result; in Delete mode
 * ticking an array ticks its member disks. Apply asks for confirmation, then start posts the
 * planned records to thread 1 and ticks a progress bar until the shared Operation holds an outcome
 * or the schedule runs out. A rebuild that comes before build is only stored.
 */
#include "raid_page.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QSignalBlocker>
#include <QStackedWidget>

#include "core/display_format.h"
#include "core/raid_plan.h"
#include "header_columns.h"
#include "main_form.h"
#include "msg_box.h"
#include "toolkit/layout.h"
#include "toolkit/strings.h"
#include "toolkit/threads.h"

namespace mervix {

namespace {

// Set on disk rows only; checkDisksOf matches rows on this value, so a free disk (-1) never
// matches a chosen array.
constexpr int kDataRole = Qt::UserRole;  // array index of a row, -1 none
constexpr const char* kPortProperty = "port";
constexpr const char* kRaidProperty = "raid";

void setRowText(QWidget* row, const char* name, const QString& text) {
    if (auto* label = row ? row->findChild<QLabel*>(QString::fromLatin1(name)) : nullptr)
        label->setText(text);
}

// An array's name can be 40 characters: shortened to its column, whole in
// the tooltip, so that it never runs into the level beside it.
void setNameText(QWidget* row, const QString& text) {
    if (row) HeaderColumns::setCellText(row->findChild<QLabel*>(QStringLiteral("name")), text);
}

// Rows of the array boxes are themselves check boxes, while disk rows come from a template that
// holds one, so both shapes are tried.
QCheckBox* rowCheck(QListWidget* list, int i) {
    QWidget* row = list->itemWidget(list->item(i));
    if (auto* check = qobject_cast<QCheckBox*>(row)) return check;
    return row ? row->findChild<QCheckBox*>() : nullptr;
}

// Blocking signals keeps the toggled handlers from running, so disks_ and arrays_ stay exactly as
// the caller left them.
void setCheckedQuietly(QCheckBox* check, bool on) {
    if (!check) return;
    const QSignalBlocker quiet(check);
    check->setChecked(on);
}

// std::set iterates in ascending order, so ports {3, 1} are listed as diskNumber(1) then
// diskNumber(3), joined by commas.
QString portList(const std::set<int>& ports) {
    QStringList parts;
    for (int p : ports) parts << diskNumber(p);
    return parts.join(QLatin1Char(','));
}

// Returns 0, which the worker reads as failure, when there is no binding, no records, no lock or
// the binding is not usable. ConfigRaid is called only while the binding's lock is held.
int defaultSend(ApiBinding* api, int device, std::vector<CreateRaidVol> records, int mode) {
    if (!api || records.empty()) return 0;
    std::mutex* lock = api->lock();
    if (!lock) return 0;
    std::lock_guard guard(*lock);
    if (!api->usable()) return 0;
    // The record count is narrowed to 8 bits, like the device index.
    return api->table().ConfigRaid(static_cast<std::uint8_t>(device),
                                   static_cast<std::uint8_t>(records.size()), records.data(), 0,
                                   nullptr, static_cast<std::uint8_t>(mode));
}

}  // namespace

RaidPage::RaidPage(QWidget* root, MainForm* form, ApiBinding* api)
    : QObject(form),
      root_(root),
      form_(form),
      api_(api),
      snapshot_(std::make_shared<const Snapshot>()),
      raidRow_(QStringLiteral("mervix"), QStringLiteral("raidrow.xml")),
      diskRow_(QStringLiteral("mervix"), QStringLiteral("cordisk.xml")) {
    // Both the scheduler and the sender are defaults; setScheduler and setSender replace them.
    schedule_ = realTimeScheduler();
    // The lambda copies the api pointer, so later sends use the binding given here.
    send_ = [api](int device, std::vector<CreateRaidVol> records, int mode) {
        return defaultSend(api, device, std::move(records), mode);
    };
}

void RaidPage::initialise() {
    QWidget* page = root_ ? root_->findChild<QWidget*>(QStringLiteral("page2")) : nullptr;
    // build runs only once the page widget exists, which may be after the window shows.
    tk::whenBuilt(page, [this](QWidget* built) { build(built); });
}

void RaidPage::build(QWidget* page) {
    const auto find = [page](const char* name) {
        return page->findChild<QWidget*>(QString::fromLatin1(name));
    };
    // Each control may be missing; every later use checks its pointer first.
    combo_ = qobject_cast<QComboBox*>(find("p2_combo"));
    arraysBoxes_ = qobject_cast<QListWidget*>(find("p2_list1"));
    arraysTable_ = qobject_cast<QListWidget*>(find("p2_list2"));
    disksList_ = qobject_cast<QListWidget*>(find("p2_list3"));
    choicePages_ = qobject_cast<QStackedWidget*>(find("p2_page_list"));
    createOpt_ = qobject_cast<QAbstractButton*>(find("p2_opt1"));
    deleteOpt_ = qobject_cast<QAbstractButton*>(find("p2_opt2"));
    apply_ = qobject_cast<QAbstractButton*>(find("p2_btn1"));
    cancel_ = qobject_cast<QAbstractButton*>(find("p2_btn2"));
    opLabel_ = qobject_cast<QLabel*>(find("p2lb_op"));
    devLabel_ = qobject_cast<QLabel*>(find("p2lb_dev"));
    noDevice_ = qobject_cast<QLabel*>(find("p2lb3"));
    progLabel_ = qobject_cast<QLabel*>(find("p2lb_prog"));
    devBox_ = find("p2box");
    bar_ = qobject_cast<QProgressBar*>(find("p2_prog"));
    columns_ = new HeaderColumns(
        {qobject_cast<QLabel*>(find("p2lb5")), qobject_cast<QLabel*>(find("p2lb6")),
         qobject_cast<QLabel*>(find("p2lb7")), qobject_cast<QLabel*>(find("p2lb8"))},
        {QStringLiteral("name"), QStringLiteral("level"), QStringLiteral("cap"),
         QStringLiteral("mem")},
        this);
    // Rows added to the array table take their column widths from these four headings.
    columns_->follow(arraysTable_);

    if (createOpt_) {
        createOpt_->setText(tk::text("DAS_P2OPT1"));
        // mode_ already starts as Create, so the first check needs no setMode call.
        const QSignalBlocker quiet(createOpt_);
        createOpt_->setChecked(true);
        connect(createOpt_, &QAbstractButton::toggled, this, [this](bool on) {
            if (on) setMode(Create);
        });
    }
    if (deleteOpt_) {
        deleteOpt_->setText(tk::text("DAS_P2OPT2"));
        connect(deleteOpt_, &QAbstractButton::toggled, this, [this](bool on) {
            if (on) setMode(Delete);
        });
    }
    if (opLabel_) opLabel_->setText(tk::text("DAS_P2LB_OP_1"));
    if (combo_) {
        // Before a level is chosen the combo asks for one.
        combo_->setPlaceholderText(tk::text("DAS_P2LB_OP_1"));
        tk::setStyleProperty(combo_->view(), "cls", QStringLiteral("dev_listitem"));
        // Each combo item's data is the level code given to addItem in rebuild.
        connect(combo_, &QComboBox::activated, this,
                [this](int index) { levelChosen(combo_->itemData(index).toInt()); });
    }
    if (apply_) connect(apply_, &QAbstractButton::clicked, this, &RaidPage::apply);
    if (cancel_) connect(cancel_, &QAbstractButton::clicked, this, &RaidPage::resetChoice);
    built_ = true;
    // Applies any snapshot and device stored by a rebuild that came before the page was built.
    rebuild(snapshot_, device_);
}

const CtrlInfo* RaidPage::device() const {
    // Null when there is no snapshot or the index is outside the snapshot's devices; callers then
    // show the no-device label or skip work.
    if (!snapshot_ || device_ < 0 || device_ >= snapshot_->deviceCount) return nullptr;
    return &snapshot_->table[static_cast<std::size_t>(device_)];
}

QWidget* RaidPage::addRow(QListWidget* list, const tk::RowTemplate& row, QListWidgetItem** made) {
    if (!list) return nullptr;
    auto* item = new QListWidgetItem(list);
    QWidget* w = row.make();
    // The row is as wide as the template widget and as tall as its minimum height.
    item->setSizeHint(QSize(w->width(), w->minimumHeight()));
    list->setItemWidget(item, w);
    if (list == arraysTable_ && columns_) columns_->apply(list, item);
    if (made) *made = item;
    return w;
}

void RaidPage::setApply(bool enabled) {
    if (apply_) apply_->setEnabled(enabled);
}

void RaidPage::clearPage() {
    for (QListWidget* list : {arraysBoxes_.data(), arraysTable_.data(), disksList_.data()})
        if (list) list->clear();
    if (combo_) combo_->clear();
    // clear() has already deleted the preview item, so only the pointer is dropped here.
    preview_ = nullptr;
    disks_.clear();
    arrays_.clear();
    // -1 means no level is chosen; choiceChanged ignores disk ticks until one is.
    level_ = -1;
    setApply(false);
    // Disks are chosen only once a level is.
    if (disksList_) disksList_->setEnabled(false);
}

void RaidPage::rebuild(const SnapshotPtr& snapshot, int device) {
    // A null snapshot keeps the stored one, so rebuild(nullptr, d) only changes the device.
    if (snapshot) snapshot_ = snapshot;
    device_ = device;
    if (!built_) return;
    clearPage();
    const CtrlInfo* c = this->device();
    if (devBox_) devBox_->setVisible(c != nullptr);
    if (noDevice_) noDevice_->setVisible(c == nullptr);
    // With no device, the page stays cleared and only the no-device label shows.
    if (!c) return;
    if (devLabel_) devLabel_->setText(deviceName(device_));

    for (int r = 0; r < VOLKIT_RAID_PORTS; ++r) {
        const RaidEntry& a = c->Raid[r];
        // Only slots whose state is VOLKIT_RAID_PRESENT get a check box and a table row; r stays
        // the slot index, so arrayChosen receives the controller's own array number.
        if (a.RaidState != VOLKIT_RAID_PRESENT) continue;
        const QString name = recordText(a.ModelName);
        if (arraysBoxes_) {
            auto* item = new QListWidgetItem(arraysBoxes_);
            auto* check = new QCheckBox(name + QLatin1Char('(') + capacityText(a.Capacity) +
                                        QLatin1Char(')'));
            check->setProperty("cls", QStringLiteral("tm_check_box"));
            check->setProperty(kRaidProperty, r);
            item->setSizeHint(QSize(0, 32));
            arraysBoxes_->setItemWidget(item, check);
            connect(check, &QCheckBox::toggled, this, [this, r](bool on) {
                if (on)
                    arrayChosen(r);
                else
                    arrayReleased(r);
            });
        }
        QWidget* row = addRow(arraysTable_, raidRow_);
        setNameText(row, name);
        setRowText(row, "level", levelName(a));
        setRowText(row, "cap", capacityText(a.Capacity));
        QStringList members;
        // Only members whose MemberAttrA is 1 are listed.
        for (const MemberEntry& m : a.Member)
            if (m.MemberAttrA == 1) members << diskNumber(m.SataPort);
        setRowText(row, "mem", members.join(QLatin1Char(',')));
    }
    if (combo_) {
        // The levels offered depend only on how many disks usableDisks reports for this device.
        for (int code : offeredLevels(static_cast<int>(usableDisks(*c).size())))
            combo_->addItem(raidLevelName(code), code);
        // No current item, so the combo shows its placeholder until a level is picked.
        combo_->setCurrentIndex(-1);
    }
    fillDisks();
    if (disksList_) disksList_->setEnabled(false);
}

void RaidPage::fillDisks() {
    if (!disksList_) return;
    disksList_->clear();
    const CtrlInfo* c = device();
    if (!c) return;
    for (int p = 0; p < VOLKIT_SATA_PORTS; ++p) {
        const SataEntry& s = c->Sata[p];
        // Only ports holding a free disk or an array disk are listed; in Create mode array disks
        // are skipped as well.
        if (s.PortState != VOLKIT_PORT_FREE_DISK && s.PortState != VOLKIT_PORT_ARRAY_DISK) continue;
        const int array = diskArray(*c, p);
        if (mode_ == Create && array >= 0) continue;
        const QString cap = capacityText(s.DiskSize);
        // For example, a disk that is member index 0 of array slot 1 reads "M1(P2)"; a spare of
        // slot 1 reads the spare text followed by "(P2)".
        QString role;
        if (array < 0)
            role = tk::text("DAS_NOT_RELEASE");
        else if (s.Page0Kind == VOLKIT_PAGE_SPARE)
            role = tk::text("DAS_SPARE") + QStringLiteral("(P%1)").arg(array + 1);
        else
            role = QStringLiteral("M%1(P%2)").arg(s.Page0MemberIndex + 1).arg(array + 1);
        QListWidgetItem* item = nullptr;
        QWidget* row = addRow(disksList_, diskRow_, &item);
        item->setData(kDataRole, array);
        setRowText(row, "lb1", diskNumber(p) + QLatin1Char('\n') + cap);
        setRowText(row, "lb2", role + QStringLiteral("    ") + cap);
        QCheckBox* check = row->findChild<QCheckBox*>();
        if (!check) continue;
        // In Delete mode the box is disabled and has no handler, so it changes only through
        // checkDisksOf.
        if (mode_ == Delete) {
            // Ticked only as members of a chosen array.
            check->setEnabled(false);
            continue;
        }
        check->setProperty(kPortProperty, p);
        connect(check, &QCheckBox::toggled, this, [this, p](bool on) {
            if (on)
                diskChosen(p);
            else
                diskReleased(p);
        });
    }
}

void RaidPage::setMode(Mode mode) {
    mode_ = mode;
    // Called from the radio buttons' toggled handlers; the list rebuild below drops any earlier
    // ticks.
    if (opLabel_) opLabel_->setText(tk::text(mode == Create ? "DAS_P2LB_OP_1" : "DAS_P2LB_OP_2"));
    if (choicePages_) choicePages_->setCurrentIndex(mode == Create ? 0 : 1);
    resetChoice();
    fillDisks();
    // In Create mode disks stay locked until a level is chosen; in Delete mode they open at once.
    if (disksList_) disksList_->setEnabled(mode == Delete || level_ >= 0);
}

// Also the Cancel button's handler: it empties both choices, unticks every box without firing
// handlers, disables Apply and removes the preview.
void RaidPage::resetChoice() {
    disks_.clear();
    arrays_.clear();
    for (QListWidget* list : {disksList_.data(), arraysBoxes_.data()})
        for (int i = 0; list && i < list->count(); ++i) setCheckedQuietly(rowCheck(list, i), false);
    setApply(false);
    updatePreview(false);
}

// A new level clears the disks ticked for the old one, since they may not fit it.
void RaidPage::levelChosen(int code) {
    level_ = code;
    resetChoice();
    if (disksList_) disksList_->setEnabled(true);
}

void RaidPage::diskChosen(int port) {
    disks_.insert(port);
    choiceChanged();
}

void RaidPage::diskReleased(int port) {
    disks_.erase(port);
    choiceChanged();
}

void RaidPage::choiceChanged() {
    if (level_ < 0) return;
    // A preview shows only an array that can be made, and Apply follows it.
    const CtrlInfo* c = device();
    // A choice counts as valid only when createRequest returns a request for this level and these
    // disks.
    const bool valid =
        c && createRequest(*c, level_, std::vector<int>(disks_.begin(), disks_.end())).has_value();
    updatePreview(valid);
    setApply(valid);
}

void RaidPage::updatePreview(bool valid) {
    if (!arraysTable_) return;
    if (!valid) {
        // The preview is taken out of the table and deleted, so it never lingers as an empty row.
        if (preview_) delete arraysTable_->takeItem(arraysTable_->row(preview_));
        preview_ = nullptr;
        return;
    }
    // The preview row is made once; later changes only update its capacity and member cells.
    if (!preview_) {
        QWidget* row = addRow(arraysTable_, raidRow_, &preview_);
        setNameText(row, tk::text("DAS_NEW_VOLUME"));
        setRowText(row, "level", raidLevelName(level_));
    }
    QWidget* row = arraysTable_->itemWidget(preview_);
    const CtrlInfo* c = device();
    const std::vector<int> ports(disks_.begin(), disks_.end());
    // Capacity comes from plannedCapacity for the chosen level and disks, or 0 when the device is
    // gone.
    setRowText(row, "cap", capacityText(c ? plannedCapacity(*c, level_, ports) : 0));
    setRowText(row, "mem", portList(disks_));
}

void RaidPage::checkDisksOf(int raid, bool on) {
    if (!disksList_) return;
    for (int i = 0; i < disksList_->count(); ++i)
        if (disksList_->item(i)->data(kDataRole).toInt() == raid)
            setCheckedQuietly(rowCheck(disksList_, i), on);
}

// Any chosen array is enough to enable Apply in Delete mode; releasing disables it only once none
// is left.
void RaidPage::arrayChosen(int raid) {
    arrays_.insert(raid);
    checkDisksOf(raid, true);
    setApply(true);
}

void RaidPage::arrayReleased(int raid) {
    arrays_.erase(raid);
    checkDisksOf(raid, false);
    if (arrays_.empty()) setApply(false);
}

void RaidPage::apply() {
    // A timed-out operation keeps operation_ with workerDone false, which blocks new requests
    // until its worker ends.
    if (operation_ && !operation_->workerDone) {
        // The last operation timed out and its request still holds thread 1:
        // a second one would only queue behind it.
        showInfoBox(tk::text("DAS_RAID_STILL_RUNNING"), form_);
        return;
    }
    MsgBoxRequest request;
    request.owner = form_;
    request.twoButtons = true;
    request.title = tk::text("DAS_INFO");
    request.content = tk::text(mode_ == Create ? "DAS_CREAT_RAID_INFO" : "DAS_DEL_RAID_INFO");
    request.firstText = tk::text("DAS_CONFIRM");
    request.secondText = tk::text("DAS_CANCEL");
    const QPointer<RaidPage> self(this);
    // The callback holds the page weakly, so a confirmation answered after the page is gone does
    // nothing. Result 0 is the first button, Confirm.
    request.callback = [self](int result) {
        if (self && result == 0) self->start();
    };
    MsgBox::show(request);
}

void RaidPage::start() {
    const CtrlInfo* c = device();
    // ticking_ stops a second start while a progress run is still on screen.
    if (!c || ticking_) return;
    // The whole request is planned and checked here, before anything is
    // sent; the choice may have gone with a rebuild while the box was open.
    std::vector<CreateRaidVol> records;
    if (mode_ == Create) {
        if (auto r = createRequest(*c, level_, std::vector<int>(disks_.begin(), disks_.end())))
            records.push_back(*r);
    } else if (auto r = deleteRequest(*c, std::vector<int>(arrays_.begin(), arrays_.end()))) {
        records = std::move(*r);
    }
    // Nothing was accepted, so no busy state, worker or progress starts.
    if (records.empty()) return;

    if (form_) form_->setBusy();
    operation_ = std::make_shared<Operation>();
    operation_->mode = mode_;
    // ConfigRaid mode: 1 creates, 2 deletes.
    const int sendMode = mode_ == Create ? 1 : 2;
    // The worker holds the operation weakly: once the window and its page
    // are gone it does nothing.
    tk::ThreadRegistry::instance().post(
        1, [op = std::weak_ptr<Operation>(operation_), send = send_, device = device_,
            records = std::move(records), sendMode]() mutable {
            std::shared_ptr<Operation> running = op.lock();
            if (!running) return;
            // The worker uses the sender and device copied when the request was posted, not the
            // page's current ones.
            const int ok = send ? send(device, std::move(records), sendMode) : 0;
            running->result = ok != 0 ? Succeeded : Failed;
            // result is stored before workerDone, so apply never sees a finished worker without
            // its outcome.
            running->workerDone = true;
        });
    progress_ = 0;
    if (bar_) {
        bar_->setValue(0);
        bar_->show();
    }
    if (progLabel_) progLabel_->show();
    ticking_ = true;
    tick();
}

void RaidPage::tick() {
    const int result = operation_ ? operation_->result.load() : Running;
    int delay = 1000;
    // While no answer has come, the bar climbs by 4 each second up to 40, by 2 every three seconds
    // up to 80, then by 1 every two seconds up to 94: 10 + 60 + 28 seconds. At 94 it moves to 95
    // and 98 one second apart and finishes with the time-out message.
    if (result == Running && progress_ < 94) {
        if (progress_ < 40) {
            progress_ += 4;
        } else if (progress_ < 80) {
            progress_ += 2;
            delay = 3000;
        } else {
            progress_ += 1;
            delay = 2000;
        }
    } else if (progress_ < 50) {
        progress_ += 30;
    } else if (progress_ < 90) {
        progress_ = 90;
    } else if (progress_ < 95) {
        progress_ = 95;
    } else if (progress_ < 98) {
        progress_ = 98;
    }
    if (bar_) bar_->setValue(progress_);
    if (progress_ >= 98) {
        finish();
        return;
    }
    const QPointer<RaidPage> self(this);
    // The tick holds the page weakly, so a destroyed page stops the schedule.
    schedule_(delay, [self] {
        if (self) self->tick();
    });
}

void RaidPage::finish() {
    ticking_ = false;
    if (form_) form_->clearBusy();
    if (bar_) bar_->hide();
    if (progLabel_) progLabel_->hide();
    const int result = operation_ ? operation_->result.load() : Running;
    // Without an operation the create messages are used.
    const bool create = !operation_ || operation_->mode == Create;
    const char* key = "DAS_ERROR_OUTTIME";
    // A result still Running here means the schedule ran out, so the time-out message stays.
    if (result == Succeeded) {
        key = create ? "DAS_RAID_CREAT_INFO" : "DAS_RAID_DELETE_INFO";
        // The new layout comes with monitoring's next pass.
        clearPage();
    } else if (result == Failed) {
        key = create ? "DAS_CREAT_RAID_FAILED" : "DAS_DEL_RAID_FAILED";
    }
    showInfoBox(tk::text(key), form_);
}

}  // namespace mervix
