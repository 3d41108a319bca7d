#include "text_fit.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionViewItem>
#include <QTreeWidget>

#include "screens/log_view.h"

namespace mervix::testing {

namespace {

// A column label of fixed width keeps this much room after its text, so
// that it does not run into the next column's.
constexpr int kColumnGap = 6;

QString quoted(const QString& text) {
    QString t = text;
    t.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    return QLatin1Char('"') + t + QLatin1Char('"');
}

QString sizeText(const QSize& s) { return QStringLiteral("%1x%2").arg(s.width()).arg(s.height()); }

// The part of w that its parents let show, in w's coordinates. With
// `scrolled` a list's viewport is not a bound: a row that scrolls half out of
// it is scrolled, not cut; a row wholly outside it does not show.
QRect shownRect(const QWidget* w, bool scrolled = true) {
    QRect shown = w->rect();
    QPoint offset;  // w's origin in the current parent's coordinates
    for (const QWidget* child = w; child->parentWidget() && !child->isWindow();
         child = child->parentWidget()) {
        const QWidget* parent = child->parentWidget();
        offset += child->pos();
        if (scrolled && qobject_cast<const QAbstractScrollArea*>(parent->parentWidget()) &&
            parent == static_cast<const QAbstractScrollArea*>(parent->parentWidget())->viewport()) {
            const QRect inViewport = QRect(offset, w->size());
            return inViewport.intersects(parent->rect()) ? shown : QRect();
        }
        shown &= parent->rect().translated(-offset);
    }
    return shown;
}

bool fixedWidth(const QWidget* w) {
    return w->minimumWidth() > 0 && w->minimumWidth() == w->maximumWidth();
}

// A cell of a list's row: a column, even when its text may wrap (unlike a
// paragraph of fixed width, whose lines may reach its edge).
bool inListRow(const QWidget* w) {
    for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget())
        if (qobject_cast<const QListWidget*>(p)) return true;
    return false;
}

struct Text {
    QWidget* widget;
    QRect rect;  // where its text shows, in the window's coordinates
};

class Checker {
public:
    Checker(QWidget* window, const QString& where) : window_(window), where_(where) {}

    void run() {
        for (QWidget* w : window_->findChildren<QWidget*>()) {
            if (!w->isVisibleTo(window_) || shownRect(w).isEmpty()) continue;
            if (auto* label = qobject_cast<QLabel*>(w))
                label_(label);
            else if (auto* button = qobject_cast<QAbstractButton*>(w))
                button_(button);
            else if (auto* combo = qobject_cast<QComboBox*>(w))
                combo_(combo);
            else if (auto* tree = qobject_cast<QTreeWidget*>(w))
                tree_(tree);
            else if (auto* log = dynamic_cast<LogView*>(w))
                log_(log);
        }
        overlaps_();
    }

    QStringList faults;

private:
    // "<where> <control> [<key>] "<text>": <what>"; the key when the layout
    // names one.
    void fault(const QWidget* w, const QString& text, const QString& what) {
        const QVariant key = w->property("textKey");
        const QString name = key.isValid()
                                 ? w->objectName() + QStringLiteral(" [") + key.toString() + ']'
                                 : w->objectName();
        faults << QStringLiteral("%1 %2 %3: %4").arg(where_, name, quoted(text), what);
    }

    // need: the text's rectangle in w's coordinates; room: where it may go.
    void place(QWidget* w, const QString& text, const QRect& need, const QRect& room) {
        const QRect shown = shownRect(w) & room;
        if (!shown.contains(need)) {
            fault(w, text,
                  QStringLiteral("needs %1, has %2")
                      .arg(sizeText(need.size()), sizeText(shown.size())));
        }
        // What shows of the text, for the overlap test.
        const QRect seen = need & shownRect(w, false);
        texts_.append({w, QRect(w->mapTo(window_, seen.topLeft()), seen.size())});
    }

    void label_(QLabel* label) {
        const QString text = label->text();
        if (text.isEmpty() || !label->pixmap().isNull()) return;
        QRect room = label->contentsRect();
        const int m = label->margin();
        room.adjust(m, m, -m, -m);
        const int flags = int(label->alignment()) | (label->wordWrap() ? Qt::TextWordWrap : 0);
        // Laid out as the label lays it out, wrapped at its whole width; a
        // column then keeps a gap after its longest line.
        QRect need = label->fontMetrics().boundingRect(room, flags, text);
        if (fixedWidth(label) && (!label->wordWrap() || inListRow(label)))
            room.setRight(room.right() - kColumnGap);
        // Aligned text that is too wide starts left of the room; measure it
        // from the room's edge so that the shortfall shows as width.
        if (need.width() > room.width()) need.moveLeft(room.left());
        if (need.height() > room.height()) need.moveTop(room.top());
        place(label, text, need, room);
    }

    void button_(QAbstractButton* button) {
        const QString text = button->text();
        if (text.isEmpty()) return;
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = text;
        option.icon = button->icon();
        option.iconSize = button->iconSize();
        QStyle::SubElement element = QStyle::SE_PushButtonContents;
        if (qobject_cast<QRadioButton*>(button))
            element = QStyle::SE_RadioButtonContents;
        else if (qobject_cast<QCheckBox*>(button))
            element = QStyle::SE_CheckBoxContents;
        const QRect room = button->style()->subElementRect(element, &option, button);
        const QFontMetrics fm = button->fontMetrics();
        int width = fm.horizontalAdvance(text);
        if (!option.icon.isNull() && element == QStyle::SE_PushButtonContents)
            width += option.iconSize.width() + 4;
        QRect need(room.left(), room.top() + (room.height() - fm.height()) / 2, width, fm.height());
        if (element == QStyle::SE_PushButtonContents && width <= room.width())
            need.moveLeft(room.left() + (room.width() - width) / 2);
        place(button, text, need, room);
    }

    // The chosen item, or the prompt before one is chosen.
    void combo_(QComboBox* combo) {
        const QString text =
            combo->currentIndex() >= 0 ? combo->currentText() : combo->placeholderText();
        if (text.isEmpty()) return;
        QStyleOptionComboBox option;
        option.initFrom(combo);
        option.currentText = text;
        option.editable = combo->isEditable();
        const QRect room = combo->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                          QStyle::SC_ComboBoxEditField, combo);
        const QFontMetrics fm = combo->fontMetrics();
        const QRect need(room.left(), room.top() + (room.height() - fm.height()) / 2,
                         fm.horizontalAdvance(text), fm.height());
        place(combo, text, need, room);
    }

    // Rows of the tree as its delegate lays them out.
    void tree_(QTreeWidget* tree) {
        const QRect viewport = tree->viewport()->rect();
        for (QTreeWidgetItemIterator it(tree); *it; ++it) {
            QTreeWidgetItem* item = *it;
            const QRect rect = tree->visualItemRect(item);
            if (item->isHidden() || !rect.intersects(viewport)) continue;
            const QModelIndex index = tree->indexFromItem(item, 0);
            QStyleOptionViewItem option;
            option.initFrom(tree);
            option.widget = tree;
            option.font = tree->font();
            option.fontMetrics = tree->fontMetrics();
            option.decorationSize =
                tree->iconSize().isValid()
                    ? tree->iconSize()
                    : QSize(tree->style()->pixelMetric(QStyle::PM_SmallIconSize),
                            tree->style()->pixelMetric(QStyle::PM_SmallIconSize));
            const QSize need = tree->itemDelegateForIndex(index)->sizeHint(option, index);
            const int room = std::min(rect.right(), viewport.right()) - rect.left() + 1;
            if (need.width() > room && item->toolTip(0) != item->text(0))
                faults << QStringLiteral("%1 %2 row %3: needs %4 wide, has %5")
                              .arg(where_, tree->objectName(), quoted(item->text(0)))
                              .arg(need.width())
                              .arg(room);
        }
    }

    // The log's cells as the view paints them: one line, or two for the
    // device and the information; cut short only with the whole text as tool
    // tip. Each column starts where its header does.
    void log_(LogView* view) {
        if (!view->model()) return;
        const QFontMetrics fm = view->fontMetrics();
        const auto [first, last] = view->visibleRows();
        for (int row = first; row <= last; ++row) {
            for (int column = 0; column < view->model()->columnCount(); ++column) {
                const QModelIndex index = view->model()->index(row, column);
                const QString text = index.data().toString();
                const QRect cell = view->visualRect(index).adjusted(0, 2, -8, -2);
                const bool twoLines = column == 1 || column == 4;
                const QRect need = fm.boundingRect(
                    cell, Qt::AlignLeft | Qt::AlignTop | (twoLines ? Qt::TextWordWrap : 0), text);
                const bool fits = need.width() <= cell.width() &&
                                  need.height() <= (twoLines ? 2 : 1) * fm.lineSpacing() + 1;
                if (!fits && index.data(Qt::ToolTipRole).toString() != text)
                    faults << QStringLiteral("%1 log cell %2,%3 %4: cut without tool tip")
                                  .arg(where_)
                                  .arg(row)
                                  .arg(column)
                                  .arg(quoted(text));
            }
        }
        const char* headers[] = {"p3lb2", "p3lb3", "p3lb4", "p3lb5", "p3lb6"};
        for (int column = 0; column < 5; ++column) {
            auto* header = window_->findChild<QLabel*>(QLatin1String(headers[column]));
            if (!header || !header->isVisibleTo(window_) || view->model()->rowCount() == 0)
                continue;
            const QRect cell = view->visualRect(view->model()->index(first, column));
            const int cellLeft = view->viewport()->mapTo(window_, cell.topLeft()).x();
            const int cellWidth = cell.width();
            const int headLeft = header->mapTo(window_, QPoint(0, 0)).x();
            if (cellLeft != headLeft || cellWidth != header->width())
                faults << QStringLiteral("%1 %2 %3: column at %4+%5, its cells at %6+%7")
                              .arg(where_, header->objectName(), quoted(header->text()))
                              .arg(headLeft)
                              .arg(header->width())
                              .arg(cellLeft)
                              .arg(cellWidth);
        }
    }

    void overlaps_() {
        for (int i = 0; i < texts_.size(); ++i) {
            for (int j = i + 1; j < texts_.size(); ++j) {
                const Text& a = texts_[i];
                const Text& b = texts_[j];
                if (a.widget->isAncestorOf(b.widget) || b.widget->isAncestorOf(a.widget)) continue;
                if (!a.rect.intersects(b.rect)) continue;
                faults << QStringLiteral("%1 %2 %3 overlaps %4 %5")
                              .arg(where_, a.widget->objectName(), quoted(textOf(a.widget)),
                                   b.widget->objectName(), quoted(textOf(b.widget)));
            }
        }
    }

    static QString textOf(const QWidget* w) {
        if (auto* label = qobject_cast<const QLabel*>(w)) return label->text();
        if (auto* button = qobject_cast<const QAbstractButton*>(w)) return button->text();
        if (auto* combo = qobject_cast<const QComboBox*>(w)) return combo->currentText();
        return {};
    }

    QWidget* window_;
    QString where_;
    QList<Text> texts_;
};

}  // namespace

QStringList textFaults(QWidget* window, const QString& where) {
    Checker checker(window, where);
    checker.run();
    return checker.faults;
}

}  // namespace mervix::testing
