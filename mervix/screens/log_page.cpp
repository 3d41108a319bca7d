/*
 * Connects the Log page to the event log. initialise loads the log into the model and defers build
 * until the page widget exists. build swaps the placeholder list for a LogView on the model, lines
 * the view's columns up with the headings through HeaderColumns, and hooks up Save and Clear. An
 * epoch read from the log, renewed by each Clear, filters the rows that addRow receives.
 */
#include "log_page.h"

#include <QAbstractButton>
#include <QFileDialog>
#include <QLabel>
#include <QLayout>
#include <QScrollArea>
#include <QScrollBar>

#include "header_columns.h"
#include "msg_box.h"
#include "toolkit/layout.h"
#include "toolkit/strings.h"

namespace mervix {

namespace {

// The copy's path goes where the text's %1 stands; a text without one gets
// the path after a blank.
QString savedText(const QString& path) {
    const QString text = tk::text("DAS_LOG_SAVE_OK");
    // With "Saved to %1" and path p the message is "Saved to p"; with "Saved" it is "Saved p".
    return text.contains(QLatin1String("%1")) ? text.arg(path) : text + QLatin1Char(' ') + path;
}

}  // namespace

LogPage::LogPage(QWidget* root, QWidget* owner, std::shared_ptr<EventLog> log)
    : QObject(owner), root_(root), owner_(owner), log_(std::move(log)) {
    chooser_ = [](QWidget* parent) {
        return QFileDialog::getExistingDirectory(parent, QString(), QString(),
                                                 QFileDialog::ShowDirsOnly);
    };
}

void LogPage::initialise() {
    if (log_) {
        log_->createFolder();
        // The epoch is read before the load so that addRow can drop appends made before it.
        epoch_ = log_->epoch();
        model_.reset(log_->load());
    }
    QWidget* page = root_ ? root_->findChild<QWidget*>(QStringLiteral("page3")) : nullptr;
    // The page's widgets may be built after the window shows; the rows are
    // already in the model and wait for them.
    tk::whenBuilt(page, [this](QWidget* built) { build(built); });
}

void LogPage::build(QWidget* page) {
    // The list of the layout gives its place to the model's view.
    if (QWidget* placeholder = page->findChild<QWidget*>(QStringLiteral("p3_list"))) {
        auto* view = new LogView(LogRowLayout::fromSkin(), placeholder->parentWidget());
        // The view takes the placeholder's object name and cls property, so style rules written
        // for the placeholder still apply to it.
        view->setObjectName(QStringLiteral("p3_list"));
        view->setProperty("cls", placeholder->property("cls"));
        view->setModel(&model_);
        if (QLayout* layout = placeholder->parentWidget()->layout())
            delete layout->replaceWidget(placeholder, view);
        delete placeholder;
        tk::setStyleProperty(view->verticalScrollBar(), "cls", QStringLiteral("tm_vbar"));
        view_ = view;
    }
    if (auto* box = page->findChild<QScrollArea*>(QStringLiteral("p3_sb")))
        tk::setStyleProperty(box->horizontalScrollBar(), "cls", QStringLiteral("tm_hbar"));
    QList<QLabel*> headings;
    for (const char* name : {"p3lb2", "p3lb3", "p3lb4", "p3lb5", "p3lb6"})
        headings << page->findChild<QLabel*>(QString::fromLatin1(name));
    // No cell names are given, so HeaderColumns sizes no row cells here; only the callback
    // positions the view's columns.
    auto* columns = new HeaderColumns(headings, {}, this);
    // The view paints its columns where the headings are.
    columns->setOnChange(
        [view = view_, headings = QList<QPointer<QLabel>>(headings.cbegin(), headings.cend())] {
            if (!view) return;
            std::array<int, 5> widths{};
            for (int i = 0; i < 5; ++i) {
                // A heading that was not found, or has been destroyed, ends the callback, so
                // columns are set only when all five headings exist.
                if (!headings[i]) return;
                widths[i] = headings[i]->width();
            }
            // Both points are mapped into the window so they can be compared. A heading at x 30
            // over a viewport at x 10 gives a left of 20.
            const int left = headings[0]->mapTo(view->window(), QPoint(0, 0)).x() -
                             view->viewport()->mapTo(view->window(), QPoint(0, 0)).x();
            view->setColumns(left, widths);
        });

    save_ = page->findChild<QAbstractButton*>(QStringLiteral("p3_btn1"));
    clear_ = page->findChild<QAbstractButton*>(QStringLiteral("p3_btn2"));
    if (save_) connect(save_, &QAbstractButton::clicked, this, &LogPage::save);
    if (clear_) connect(clear_, &QAbstractButton::clicked, this, &LogPage::clear);
    updateButtons();
}

void LogPage::updateButtons() {
    const bool any = model_.rowCount() > 0;
    if (save_) save_->setEnabled(any);
    if (clear_) clear_->setEnabled(any);
}

void LogPage::addRow(const LogEntry& entry, std::uint64_t epoch) {
    // After a Clear that set epoch_ to 3, an entry appended under epoch 2 is dropped, while one
    // under epoch 3 is kept.
    if (epoch < epoch_) return;
    model_.append(entry);
    updateButtons();
}

void LogPage::save() {
    // With no chooser set, the result is treated like a cancelled choice.
    const QString folder = chooser_ ? chooser_(owner_) : QString();
    if (folder.isEmpty()) {
        showInfoBox(tk::text("DAS_CHOSE_DIR_INFO"), owner_);
        return;
    }
    const QString target = log_ ? log_->saveCopy(folder) : QString();
    // An empty path from saveCopy, or having no log, counts as a failed save.
    if (target.isEmpty())
        showInfoBox(tk::text("DAS_LOG_SAVE_FAILED"), owner_);
    else
        showInfoBox(savedText(target), owner_);
}

void LogPage::clear() {
    // Without a log, epoch_ stays as it is and only the rows are cleared.
    if (log_) epoch_ = log_->clear();
    model_.clear();
    updateButtons();
}

}  // namespace mervix
