/*
 * Builds a separate top-level window that lists one disk's S.M.A.R.T. attributes, one row widget
 * per attribute, and keeps a parallel list of export lines made from the same rows. open() creates
 * the form, ties it to its owner's window and disables the owner, while closeEvent enables the
 * owner again however the window is closed. exportTable asks the chooser for a folder and writes
 * the stored lines, so the export always matches the rows read at construction, even when the list
 * widget could not be found.
 */
#include "smart_form.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QFileDialog>
#include <QLabel>
#include <QListWidget>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWindow>

#include "core/new_file.h"
#include "msg_box.h"
#include "toolkit/layout.h"
#include "toolkit/row_template.h"
#include "toolkit/strings.h"

namespace mervix {

// The QWidget parent is null, so the form is a top-level window of its own; owner_ is a QPointer,
// so an owner destroyed meanwhile reads as null in closeEvent instead of dangling.
SmartForm::SmartForm(QWidget* owner, const QString& model, const SmartBlock& block)
    : QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      owner_(owner) {
    setObjectName(QStringLiteral("SmartForm"));
    // Qt deletes the form after it is closed, so the pointer returned by open() must not be used
    // once the window has closed.
    setAttribute(Qt::WA_DeleteOnClose);
    // The default chooser shows folders only; setFolderChooser can replace it, and an empty result
    // from either one cancels the export.
    chooser_ = [](QWidget* parent) {
        return QFileDialog::getExistingDirectory(parent, QString(), QString(),
                                                 QFileDialog::ShowDirsOnly);
    };
    QWidget* root = tk::loadLayout(QStringLiteral("mervix"), QStringLiteral("smart.xml"), this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // A null root is not added to the layout, and the resize at the end then falls back to 680 by
    // 500.
    if (root) outer->addWidget(root);

    // For a model "ST1000" the heading is "S.M.A.R.T " followed by the translated text and
    // "(ST1000)"; the same text is both the window title and the label.
    const QString heading = QStringLiteral("S.M.A.R.T ") + tk::text("DAS_INFORMATION") +
                            QLatin1Char('(') + model + QLatin1Char(')');
    setWindowTitle(heading);
    if (auto* label = tk::control<QLabel>(root, "lb_disk")) {
        label->setTextFormat(Qt::PlainText);  // the model comes from the disk
        label->setText(heading);
    }
    if (auto* b = tk::control<QAbstractButton>(root, "btn1")) {
        b->setText(tk::text("DAS_EXPORT"));
        connect(b, &QAbstractButton::clicked, this, &SmartForm::exportTable);
    }
    if (auto* b = tk::control<QAbstractButton>(root, "btn2")) {
        b->setText(tk::text("DAS_CLOSE"));
        connect(b, &QAbstractButton::clicked, this, &QWidget::close);
    }

    // Without the list the rows are still walked, so lines_ and the export stay complete and only
    // the row widgets are skipped.
    auto* list = tk::control<QListWidget>(root, "list");
    if (list) tk::setStyleProperty(list->verticalScrollBar(), "cls", QStringLiteral("tm_vbar"));
    const tk::RowTemplate row(QStringLiteral("mervix"), QStringLiteral("smartitem.xml"));
    for (const SmartRow& r : smartRows(block)) {
        lines_.append(smartExportLine(r));
        if (!list) continue;
        QWidget* w = row.make();
        // The seven texts go in order to labels lb1 to lb7 of the row template; the last one stays
        // empty unless the attribute is failing.
        const QString texts[] = {QString::number(r.id),
                                 r.name,
                                 QString::number(r.value),
                                 QString::number(r.threshold),
                                 QString::number(r.worst),
                                 QString::number(r.raw),
                                 r.failing ? tk::text("DAS_SMART_FAILING") : QString()};
        // A template lacking one of the labels just leaves that column out; a failing attribute
        // colours every label it does have red.
        for (int i = 0; i < 7; ++i) {
            auto* label = w->findChild<QLabel*>(QStringLiteral("lb%1").arg(i + 1));
            if (!label) continue;
            label->setText(texts[i]);
            if (r.failing) tk::setStyleProperty(label, "color", QStringLiteral("red"));
        }
        auto* item = new QListWidgetItem(list);
        // The item takes the row's minimum height, so each list entry is as tall as the template
        // asks for.
        item->setSizeHint(QSize(w->width(), w->minimumHeight()));
        list->setItemWidget(item, w);
    }
    resize(root ? root->size() : QSize(680, 500));
}

SmartForm* SmartForm::open(QWidget* owner, const QString& model, const SmartBlock& block) {
    auto* form = new SmartForm(owner, model, block);
    if (owner) {
        // Above the owner, which stays disabled while this is open.
        form->winId();
        // winId() just above creates the native window, so windowHandle() is not null here; the
        // owner's top-level window becomes the transient parent, which keeps the form above it.
        if (QWindow* ownerWindow = owner->window()->windowHandle())
            form->windowHandle()->setTransientParent(ownerWindow);
        owner->setEnabled(false);
        // Centring happens only for a visible owner: an owner centred at (500,400) and a 680 by
        // 500 form, whose rect centre is (339,249), give a top-left of (161,151).
        if (owner->isVisible()) form->move(owner->frameGeometry().center() - form->rect().center());
    }
    form->show();
    form->raise();
    form->activateWindow();
    return form;
}

void SmartForm::exportTable() {
    // A missing chooser counts the same as a cancelled dialog.
    const QString folder = chooser_ ? chooser_(this) : QString();
    if (folder.isEmpty()) return;
    QByteArray text;
    // Each line ends with a lone LF, and the last line gets one too.
    for (const QByteArray& line : lines_) text += line + '\n';
    const QString path = writeNewFile(folder, QStringLiteral("SMART_information"), text);
    // An empty path is taken as a failed write; otherwise the success box shows the full path of
    // the new file.
    if (path.isEmpty())
        showInfoBox(tk::text("DAS_EXPORT_FAILED"), this);
    else
        showInfoBox(tk::text("DAS_EXPORT_SUCCESS") + QLatin1Char(' ') + path, this);
}

void SmartForm::closeEvent(QCloseEvent* event) {
    // However the window is closed, the main window comes back.
    if (owner_) {
        owner_->setEnabled(true);
        owner_->activateWindow();
        owner_->setFocus();
    }
    // Accepting the event lets the close go ahead, and the delete-on-close attribute then frees
    // the form.
    event->accept();
}

}  // namespace mervix
