/*
 * Lays out the Log page's list as fixed-height rows split into five columns, whose widths come
 * from the skin's row template or from setColumns. Every geometry question (hit testing, cell
 * rectangles, scrolling, selection, painting) is answered by arithmetic on the row height, left
 * margin and widths, with the vertical scroll bar's value as the pixel offset. updateGeometries
 * sizes the scroll bar from row count times height. paintEvent walks only the rows that
 * visibleRows reports, so no per-row widgets or cached positions exist.
 */
#include "log_view.h"

#include <QLabel>
#include <QLayout>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

#include "toolkit/layout.h"

namespace mervix {

// The row template is loaded only to read its sizes, and the unique_ptr deletes it on return. A
// missing template, label or non-positive size keeps the default, so a partial skin still gives
// usable columns.
LogRowLayout LogRowLayout::fromSkin() {
    LogRowLayout layout;
    std::unique_ptr<QWidget> row(
        tk::loadLayout(QStringLiteral("mervix"), QStringLiteral("logitem.xml")));
    if (!row) return layout;
    if (row->height() > 0) layout.height = row->height();
    const char* names[] = {"id", "model", "time", "type", "info"};
    for (int i = 0; i < 5; ++i) {
        auto* label = row->findChild<QLabel*>(QString::fromLatin1(names[i]));
        if (label && label->minimumWidth() > 0) layout.widths[i] = label->minimumWidth();
    }
    // A row with no layout keeps the default margin of 8.
    if (QLayout* l = row->layout()) layout.leftMargin = l->contentsMargins().left();
    return layout;
}

// With the defaults this is 8 + 60 + 200 + 140 + 100 + 340 = 848.
int LogRowLayout::totalWidth() const {
    int w = leftMargin;
    for (int c : widths) w += c;
    return w;
}

LogView::LogView(const LogRowLayout& layout, QWidget* parent)
    : QAbstractItemView(parent), layout_(layout) {
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(ScrollPerPixel);
    setSelectionBehavior(SelectRows);
    setSelectionMode(SingleSelection);
    setEditTriggers(NoEditTriggers);
    // The page's scroll box scrolls header and list sideways together.
    setMinimumWidth(layout_.totalWidth() + 2 * frameWidth() + 8);
}

void LogView::setColumns(int leftMargin, const std::array<int, 5>& widths) {
    // Returns early when the headings report an unchanged geometry, which avoids a relayout and a
    // full repaint.
    if (leftMargin == layout_.leftMargin && widths == layout_.widths) return;
    layout_.leftMargin = std::max(0, leftMargin);
    layout_.widths = widths;
    setMinimumWidth(layout_.totalWidth() + 2 * frameWidth() + 8);
    updateGeometries();
    viewport()->update();
}

int LogView::rowCount() const { return model() ? model()->rowCount(rootIndex()) : 0; }

int LogView::verticalOffset() const { return verticalScrollBar()->value(); }

// Returns -1 for x in the left margin or right of the last column; indexAt maps that to column 0,
// so such clicks still pick the row.
int LogView::columnAt(int x) const {
    int left = layout_.leftMargin;
    for (int c = 0; c < 5; ++c) {
        if (x >= left && x < left + layout_.widths[c]) return c;
        left += layout_.widths[c];
    }
    return -1;
}

// The column must be 0..4. The top is row * height - offset; for example, row 3 at height 40 with
// offset 100 starts at y = 20.
QRect LogView::cellRect(int row, int column) const {
    int left = layout_.leftMargin;
    for (int c = 0; c < column; ++c) left += layout_.widths[c];
    return QRect(left, row * layout_.height - verticalOffset(), layout_.widths[column],
                 layout_.height);
}

QModelIndex LogView::indexAt(const QPoint& point) const {
    // Integer division truncates toward zero, so points above the viewport are rejected here
    // rather than mapped to a row.
    if (!model() || point.y() < 0) return {};
    // For example, y = 30 with offset 100 and height 40 gives (130) / 40 = row 3.
    const int row = (point.y() + verticalOffset()) / layout_.height;
    if (row >= rowCount()) return {};
    const int column = columnAt(point.x());
    return model()->index(row, column < 0 ? 0 : column, rootIndex());
}

QRect LogView::visualRect(const QModelIndex& index) const {
    if (!index.isValid()) return {};
    return cellRect(index.row(), index.column());
}

// EnsureVisible only scrolls when the row sticks out. With height 40, a viewport of 200 and the
// bar at 100, row 10 (top 400) ends at 440 > 300, so the bar goes to 240.
void LogView::scrollTo(const QModelIndex& index, ScrollHint hint) {
    if (!index.isValid()) return;
    const int top = index.row() * layout_.height;
    const int viewHeight = viewport()->height();
    QScrollBar* bar = verticalScrollBar();
    if (hint == PositionAtTop || (hint == EnsureVisible && top < bar->value()))
        bar->setValue(top);
    else if (hint == PositionAtBottom ||
             (hint == EnsureVisible && top + layout_.height > bar->value() + viewHeight))
        bar->setValue(top + layout_.height - viewHeight);
    else if (hint == PositionAtCenter)
        bar->setValue(top - (viewHeight - layout_.height) / 2);
}

std::pair<int, int> LogView::visibleRows() const {
    const int n = rowCount();
    // {0, -1} lets loops from first to last run zero times.
    if (n == 0) return {0, -1};
    const int first = verticalOffset() / layout_.height;
    // With offset 100, viewport 200 and height 40, the result is rows 2..7 before clamping to the
    // last row.
    const int last = (verticalOffset() + viewport()->height() - 1) / layout_.height;
    return {std::min(first, n - 1), std::min(last, n - 1)};
}

QModelIndex LogView::moveCursor(CursorAction action, Qt::KeyboardModifiers) {
    const int n = rowCount();
    if (n == 0) return {};
    // With no current row, MoveDown reaches row 0 (-1 + 1), and every other action is clamped to
    // row 0.
    const int current = currentIndex().isValid() ? currentIndex().row() : -1;
    // A page is the number of whole rows that fit, at least 1 so PageUp and PageDown always move.
    const int page = std::max(1, viewport()->height() / layout_.height);
    int row = current;
    switch (action) {
        case MoveUp:
        case MovePrevious:
            row = current - 1;
            break;
        case MoveDown:
        case MoveNext:
            row = current + 1;
            break;
        case MovePageUp:
            row = current - page;
            break;
        case MovePageDown:
            row = current + page;
            break;
        case MoveHome:
            row = 0;
            break;
        case MoveEnd:
            row = n - 1;
            break;
        default:
            break;
    }
    row = std::clamp(row, 0, n - 1);
    return model()->index(row, 0, rootIndex());
}

void LogView::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags flags) {
    if (!model() || !selectionModel()) return;
    const QRect r = rect.normalized();
    const int n = rowCount();
    if (n == 0) return;
    // The rectangle is in viewport coordinates. It is turned into whole rows spanning every model
    // column, clamped so a drag past the last row selects up to it.
    const int first = std::clamp((r.top() + verticalOffset()) / layout_.height, 0, n - 1);
    const int last = std::clamp((r.bottom() + verticalOffset()) / layout_.height, 0, n - 1);
    const QItemSelection selection(
        model()->index(first, 0, rootIndex()),
        model()->index(last, model()->columnCount(rootIndex()) - 1, rootIndex()));
    selectionModel()->select(selection, flags);
}

QRegion LogView::visualRegionForSelection(const QItemSelection& selection) const {
    QRegion region;
    // Each row is highlighted across the full viewport width, matching the fill in paintEvent.
    for (const QItemSelectionRange& range : selection) {
        for (int row = range.top(); row <= range.bottom(); ++row)
            region += QRect(0, row * layout_.height - verticalOffset(), viewport()->width(),
                            layout_.height);
    }
    return region;
}

void LogView::updateGeometries() {
    QScrollBar* bar = verticalScrollBar();
    const int content = rowCount() * layout_.height;
    bar->setSingleStep(layout_.height / 2);
    bar->setPageStep(viewport()->height());
    // For example, 100 rows of 40 in a 400-pixel viewport gives a range of 0..3600.
    bar->setRange(0, std::max(0, content - viewport()->height()));
    QAbstractItemView::updateGeometries();
}

void LogView::rowsInserted(const QModelIndex& parent, int start, int end) {
    QAbstractItemView::rowsInserted(parent, start, end);
    // Only the scroll range and, when they show, the new rows: nothing that
    // grows with the rows already there.
    updateGeometries();
    const auto [first, last] = visibleRows();
    // Repaints when the new rows reach the visible rows or the slot just below them. With rows
    // 2..7 shown, appending 8..9 repaints; an empty list (first 0, last -1) repaints for rows
    // inserted at 0.
    if (start <= last + 1 && end >= first) viewport()->update();
}

// The hint is tall enough for eight rows.
QSize LogView::sizeHint() const { return QSize(layout_.totalWidth(), 8 * layout_.height); }

void LogView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    if (!model()) return;
    const auto [first, last] = visibleRows();
    const QColor rule = palette().color(QPalette::Mid).lighter(130);
    for (int row = first; row <= last; ++row) {
        const QRect rowRect(0, row * layout_.height - verticalOffset(), viewport()->width(),
                            layout_.height);
        // Rows outside the dirty rectangle are skipped, so a partial update paints only what it
        // must.
        if (!rowRect.intersects(event->rect())) continue;
        // Selection is by whole rows, so column 0 stands for the row.
        const bool selected =
            selectionModel() && selectionModel()->isSelected(model()->index(row, 0, rootIndex()));
        if (selected) painter.fillRect(rowRect, QColor(0xdc, 0xeb, 0xfb));
        painter.setPen(rule);
        painter.drawLine(rowRect.bottomLeft(), rowRect.bottomRight());
        painter.setPen(palette().color(QPalette::Text));
        for (int c = 0; c < 5; ++c) {
            // Insets 2 pixels top and bottom and leaves an 8-pixel gap before the next column.
            const QRect cell = cellRect(row, c).adjusted(0, 2, -8, -2);
            const QString text = model()->index(row, c, rootIndex()).data().toString();
            // Device and information may take two lines, as in the row layout.
            const bool multiLine = c == 1 || c == 4;
            const int flags = Qt::AlignVCenter | Qt::AlignLeft |
                              (multiLine ? Qt::TextWordWrap : Qt::TextSingleLine);
            const QFontMetrics fm(font());
            QString shown = text;
            if (!multiLine) {
                shown = fm.elidedText(text, Qt::ElideRight, cell.width());
            } else if (fm.boundingRect(cell, flags, text).height() > cell.height()) {
                shown =
                    fm.elidedText(text, Qt::ElideRight, cell.width() * 2 - fm.averageCharWidth());
            }
            painter.drawText(cell, flags, shown);
        }
    }
}

}  // namespace mervix
