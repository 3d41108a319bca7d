/*
 * Keeps a strip of heading labels and the label cells of list rows at matching widths. The
 * constructor records each heading's starting width, lets the heading grow, and watches it with an
 * event filter. A font or style change refits the heading. A resize or move reapplies the widths
 * to every followed list and then runs the change callback. Cell text is kept whole in a property
 * so it can be shortened again when a column's width changes.
 */
#include "header_columns.h"

#include <QEvent>
#include <QLabel>
#include <QListWidget>
#include <QVariant>
#include <algorithm>

namespace mervix {
namespace {
// The property under which a cell keeps its whole text while it shows less.
constexpr char kWholeText[] = "wholeText";
}  // namespace

HeaderColumns::HeaderColumns(const QList<QLabel*>& headers, const QStringList& cellNames,
                             QObject* parent)
    : QObject(parent), cellNames_(cellNames) {
    for (QLabel* header : headers) {
        // A null header still gets entries, with start width 0, so the indexes in headers_,
        // startWidths_ and cellNames_ stay aligned.
        headers_.append(header);
        startWidths_.append(header ? header->minimumWidth() : 0);
        if (!header) continue;
        // The skin's width is where a column starts; it grows with its text
        // (in the font the style sheet sets) and never shrinks below it.
        header->setMaximumWidth(QWIDGETSIZE_MAX);
        header->setSizePolicy(QSizePolicy::Minimum, header->sizePolicy().verticalPolicy());
        const QMargins m = header->contentsMargins();
        // A right margin of at least kGap makes sizeHint, and so the fitted width, include the gap
        // after the text.
        header->setContentsMargins(m.left(), m.top(), std::max(m.right(), kGap), m.bottom());
        header->installEventFilter(this);
        fitToText(header);
    }
}

void HeaderColumns::fitToText(QLabel* header) {
    // A header that is not found gives -1, and value() then gives 0, so only the text's width
    // counts.
    const int start = startWidths_.value(static_cast<int>(headers_.indexOf(header)));
    header->setMinimumWidth(std::max(start, header->sizeHint().width()));
}

void HeaderColumns::setCellText(QLabel* cell, const QString& text) {
    if (!cell) return;
    cell->setProperty(kWholeText, text);
    const QMargins m = cell->contentsMargins();
    // For example, a width of 120 with margins of 4 and 4 leaves 104 pixels. A negative room is
    // clamped to 0 before elidedText.
    const int room = cell->width() - m.left() - m.right() - kGap;
    const QString shown = cell->fontMetrics().elidedText(text, Qt::ElideRight, std::max(room, 0));
    cell->setText(shown);
    // The tooltip is cleared when nothing was cut, so a tooltip from an earlier, longer text does
    // not stay.
    cell->setToolTip(shown == text ? QString() : text);
}

std::vector<int> HeaderColumns::widths() const {
    std::vector<int> out;
    for (const auto& header : headers_) out.push_back(header ? header->width() : 0);
    return out;
}

void HeaderColumns::apply(QListWidget* list, QListWidgetItem* item) const {
    QWidget* row = list && item ? list->itemWidget(item) : nullptr;
    if (!row) return;
    // The loop stops at the shorter of the two lists, so an empty cellNames leaves the rows alone.
    for (int i = 0; i < headers_.size() && i < cellNames_.size(); ++i) {
        if (!headers_[i]) continue;
        if (auto* cell = row->findChild<QLabel*>(cellNames_[i])) {
            cell->setFixedWidth(headers_[i]->width());
            const QVariant whole = cell->property(kWholeText);
            // Cells never set through setCellText have no such property and keep their text
            // unchanged.
            if (whole.isValid()) setCellText(cell, whole.toString());
        }
    }
    const int wide = row->minimumSizeHint().width();
    // The item only ever grows, so its width covers the widest its row has been.
    if (wide > item->sizeHint().width()) item->setSizeHint(QSize(wide, item->sizeHint().height()));
}

void HeaderColumns::follow(QListWidget* list) {
    if (list) lists_.append(list);
}

bool HeaderColumns::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::Resize:
        case QEvent::Move:
            changed();
            break;
        case QEvent::FontChange:
        case QEvent::StyleChange:
        case QEvent::Polish:
            fitToText(static_cast<QLabel*>(watched));
            break;
        default:
            break;
    }
    // The filter only observes, so the label still gets every event.
    return QObject::eventFilter(watched, event);
}

void HeaderColumns::changed() {
    for (const auto& list : lists_) {
        if (!list) continue;
        for (int i = 0; i < list->count(); ++i) apply(list, list->item(i));
    }
    if (onChange_) onChange_();
}

}  // namespace mervix
