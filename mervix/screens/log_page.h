// The Log page: the event log's rows, Save and Clear.
#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

#include "core/event_log.h"
#include "log_model.h"
#include "log_view.h"

class QAbstractButton;

namespace mervix {

class LogPage : public QObject {
public:
    // Asks the user for a folder; empty when cancelled.
    using FolderChooser = std::function<QString(QWidget* owner)>;

    // root: the main window's layout (its page "page3" may still wait to be
    // built); owner: the window that owns the page's message boxes.
    LogPage(QWidget* root, QWidget* owner, std::shared_ptr<EventLog> log);

    // Creates the log's folder, loads the file and sets the page up (once
    // its controls exist).
    void initialise();

    // Adds a row for an entry appended under `epoch`. A row of an append
    // made before the last Clear is dropped: its line went with the file.
    void addRow(const LogEntry& entry, std::uint64_t epoch);

    void save();
    void clear();

    void setFolderChooser(FolderChooser chooser) { chooser_ = std::move(chooser); }
    LogModel& model() { return model_; }
    LogView* view() const { return view_; }

private:
    void build(QWidget* page);
    void updateButtons();

    QPointer<QWidget> root_;
    QPointer<QWidget> owner_;
    std::shared_ptr<EventLog> log_;
    LogModel model_;
    std::uint64_t epoch_ = 0;
    FolderChooser chooser_;
    QPointer<LogView> view_;
    QPointer<QAbstractButton> save_, clear_;
};

}  // namespace mervix
