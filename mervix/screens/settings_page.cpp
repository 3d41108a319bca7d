/*
 * Runs the settings page: it shows the program's name and version, reads the current device's
 * firmware information on each refresh, and updates the firmware from a chosen .bin file. Update
 * posts the load, the match check and the flash to thread 1 with a copy of the firmware
 * information. The worker reports only through a shared Operation, which tick polls on the
 * Scheduler to pace the progress bar and pick the final message. While updating_ is set, refresh
 * leaves the page alone and a second Update is ignored; finish clears the flag.
 */
#include "settings_page.h"

#include <QAbstractButton>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <cstring>
#include <new>

#include "core/display_format.h"
#include "core/firmware_package.h"
#include "main_form.h"
#include "msg_box.h"
#include "toolkit/layout.h"
#include "toolkit/strings.h"
#include "toolkit/threads.h"

namespace mervix {

SettingsPage::SettingsPage(QWidget* root, MainForm* form, ApiBinding* api)
    : QObject(form),
      root_(root),
      form_(form),
      api_(api),
      snapshot_(std::make_shared<const Snapshot>()),
      load_(&SettingsPage::loadPackage) {
    // setChooser, setLoader and setScheduler can replace the defaults set up here.
    choose_ = [](QWidget* owner) {
        return QFileDialog::getOpenFileName(owner, QString(), QString(),
                                            QStringLiteral("Binary File(*.bin)"));
    };
    schedule_ = realTimeScheduler();
}

void SettingsPage::initialise() {
    QWidget* page = root_ ? root_->findChild<QWidget*>(QStringLiteral("page4")) : nullptr;
    tk::whenBuilt(page, [this](QWidget* built) { build(built); });
}

void SettingsPage::build(QWidget* page) {
    const auto label = [page](const char* name) {
        return page->findChild<QLabel*>(QString::fromLatin1(name));
    };
    if (QLabel* l = label("p4lb_name")) l->setText(tk::text("DAS_SOFTWARE_NAME"));
    if (QLabel* l = label("p4lb_ver")) l->setText(QString::fromLatin1(kVersion));
    if (QLabel* l = label("p4lb_pub")) l->setText(tk::text("DAS_PUBLISHER"));
    devLabel_ = label("p4lb_dev");
    nameLabel_ = label("p4lb_pn");
    versionLabel_ = label("p4lb_fver");
    makerLabel_ = label("p4lb_manu");
    progLabel_ = label("p4lb_prog");
    path_ = page->findChild<QLineEdit*>(QStringLiteral("p4_edit"));
    browse_ = page->findChild<QAbstractButton*>(QStringLiteral("p4_btn1"));
    update_ = page->findChild<QAbstractButton*>(QStringLiteral("p4_btn2"));
    bar_ = page->findChild<QProgressBar*>(QStringLiteral("p4_prog"));
    if (bar_) {
        bar_->setRange(0, 100);
        bar_->hide();
    }
    if (progLabel_) progLabel_->hide();
    if (browse_) connect(browse_, &QAbstractButton::clicked, this, &SettingsPage::browse);
    if (update_) connect(update_, &QAbstractButton::clicked, this, &SettingsPage::update);
    built_ = true;
    // Applies any snapshot and device stored by a refresh that came before the page was built.
    refresh(snapshot_, device_);
}

void SettingsPage::setLabel(QLabel* label, const QString& text) {
    if (label) label->setText(text);
}

void SettingsPage::refresh(const SnapshotPtr& snapshot, int device) {
    if (snapshot) snapshot_ = snapshot;
    device_ = device;
    // While an update runs the labels and info_ stay as they were; only the stored snapshot and
    // device change.
    if (!built_ || updating_) return;
    if (browse_) browse_->setEnabled(false);
    if (update_) update_->setEnabled(false);
    for (QLabel* l :
         {devLabel_.data(), nameLabel_.data(), versionLabel_.data(), makerLabel_.data()})
        setLabel(l, QString());
    // Zeroed so that a failed read leaves no values from an earlier device.
    std::memset(&info_, 0, sizeof info_);
    infoRead_ = false;
    if (device_ >= 0 && device_ < snapshot_->deviceCount && api_) {
        if (std::mutex* lock = api_->lock()) {
            std::lock_guard guard(*lock);
            if (api_->usable())
                infoRead_ =
                    api_->table().GetFirmwareInfo(static_cast<std::uint8_t>(device_), &info_) == 1;
        }
    }
    // Browse and Update stay disabled whenever no information could be read.
    if (!infoRead_) {
        setLabel(devLabel_, tk::text("DAS_NO_FIRMWARE_INFO"));
        return;
    }
    if (browse_) browse_->setEnabled(true);
    if (update_) update_->setEnabled(true);
    setLabel(devLabel_,
             tk::text("DAS_P4LB_DEV").replace(QLatin1String("%d"), QString::number(device_ + 1)));
    setLabel(nameLabel_, QStringLiteral("Ondra RAID"));
    setLabel(versionLabel_, firmwareVersionText(info_));
    setLabel(makerLabel_, QStringLiteral("Corvane"));
}

void SettingsPage::browse() {
    // A cancelled dialog leaves the field empty.
    const QString path = choose_ ? choose_(form_) : QString();
    if (path_) path_->setText(path);
}

SettingsPage::Package SettingsPage::loadPackage(const QString& path) {
    FirmwarePackage f = loadFirmwarePackage(path);
    return Package{std::move(f.image), f.errorKey};
}

void SettingsPage::update() {
    const QString path = path_ ? path_->text() : QString();
    // A missing path is reported even while an update runs.
    if (path.isEmpty()) {
        showInfoBox(tk::text("DAS_ERROR_UPGRADE_PACKAGE_LOST"), form_);
        return;
    }
    if (updating_) return;
    updating_ = true;
    if (form_) {
        form_->setBusy();
        form_->setFirmwareUpdating(true);
    }
    operation_ = std::make_shared<Operation>();
    // The worker holds the operation weakly and the binding it was given:
    // it touches no control.
    tk::ThreadRegistry::instance().post(1, [op = std::weak_ptr<Operation>(operation_), load = load_,
                                            api = api_, path, device = device_,
                                            info = info_]() mutable {
        std::shared_ptr<Operation> running = op.lock();
        if (!running) return;
        // Refused carries an error key, which tick shows at once instead of a failure message.
        const auto refuse = [&](const char* key) {
            running->errorKey = key;
            running->status = Refused;
        };
        Package package = load ? load(path) : Package{{}, "DAS_ERROR_PACKAGE_GET"};
        if (package.errorKey) return refuse(package.errorKey);
        std::mutex* lock = api ? api->lock() : nullptr;
        // No lock, or a binding that is not usable, is reported as a package mismatch.
        if (!lock) return refuse("DAS_ERROR_NOT_MATCH");
        {
            std::lock_guard guard(*lock);
            if (!api->usable() ||
                api->table().IsFirmwareInfoMatched(
                    &info, reinterpret_cast<const std::uint8_t*>(package.image.constData())) == 0)
                return refuse("DAS_ERROR_NOT_MATCH");
        }
        // Starts at 1 so that a binding that is no longer usable is reported as Failed.
        int result = 1;
        {
            std::lock_guard guard(*lock);
            if (api->usable())
                result = api->table().FirmwareUpdate(
                    static_cast<std::uint8_t>(device), info.FlashMode,
                    static_cast<std::uint32_t>(package.image.size()),
                    reinterpret_cast<std::uint8_t*>(package.image.data()));
        }
        // FirmwareUpdate returns 0 on success.
        running->status = result == 0 ? Done : Failed;
    });
    progress_ = 0;
    if (bar_) {
        bar_->setValue(0);
        bar_->show();
    }
    if (progLabel_) progLabel_->show();
    tick();
}

void SettingsPage::tick() {
    if (!operation_) return;
    const QPointer<SettingsPage> self(this);
    const auto next = [this, self](int delayMs) {
        schedule_(delayMs, [self] {
            if (self) self->tick();
        });
    };
    switch (operation_->status.load()) {
        case Running:
            // While running, the bar climbs by 3 every two seconds and stops at 60, for example 0,
            // 3, ... 60 after twenty ticks, and waits there with no time limit.
            if (progress_ < 60) progress_ += 3;
            if (bar_) bar_->setValue(progress_);
            next(2000);
            return;
        case Done:
            if (progress_ < 100) {
                // After success it climbs by 4 each second to 100, then shows the completion
                // message on the next tick.
                progress_ = std::min(100, progress_ + 4);
                if (bar_) bar_->setValue(progress_);
                next(1000);
                return;
            }
            finish("DAS_UPGRADE_COMPLETED");
            return;
        case Failed:
            // Five seconds before the message, as a delayed task: the window
            // keeps answering meanwhile.
            schedule_(5000, [self] {
                if (self) self->finish("DAS_UPGRADE_FAILED");
            });
            return;
        default: {
            // An early error ends the update display at once.
            const char* key = operation_->errorKey.load();
            finish(key ? key : "DAS_UPGRADE_FAILED");
            return;
        }
    }
}

void SettingsPage::finish(const char* messageKey) {
    updating_ = false;
    // Dropping operation_ makes later ticks return at once and a late worker's write reach
    // nothing.
    operation_.reset();
    if (form_) {
        form_->setFirmwareUpdating(false);
        form_->clearBusy();
    }
    if (bar_) bar_->hide();
    if (progLabel_) progLabel_->hide();
    showInfoBox(tk::text(messageKey), form_);
}

}  // namespace mervix
