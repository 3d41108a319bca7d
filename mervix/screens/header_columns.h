// A table drawn as a strip of header labels over rows of labels (the Log
// page, the RAID page's array table): each header starts at the skin's width
// and grows with its text, and the rows' cells follow their headers' widths,
// so that no heading is cut or runs into the next and the cells stay under
// their headings in every language.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <vector>

class QLabel;
class QListWidget;
class QListWidgetItem;
class QWidget;

namespace mervix {

class HeaderColumns : public QObject {
public:
    // Room kept after a heading's text, so that it never touches the next.
    static constexpr int kGap = 8;

    // headers: the header labels in column order (null ones are skipped);
    // cellNames: the names of the row labels under them, in the same order.
    HeaderColumns(const QList<QLabel*>& headers, const QStringList& cellNames, QObject* parent);

    // The columns' widths now, in order.
    std::vector<int> widths() const;

    // Gives the cells of item's row widget their headers' widths, and the
    // item the row's width when it grew.
    void apply(QListWidget* list, QListWidgetItem* item) const;
    // Sets a cell's text, shortened with "..." to leave kGap free before the
    // next column, the whole text then in its tooltip. apply() shortens
    // again from the whole text when the column's width changes.
    static void setCellText(QLabel* cell, const QString& text);
    // Keeps every row of list at its headers' widths from now on.
    void follow(QListWidget* list);
    // Runs whenever a header's width or place changes.
    void setOnChange(std::function<void()> fn) { onChange_ = std::move(fn); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void changed();
    // A heading's least width: the skin's, or its text's in its font now.
    void fitToText(QLabel* header);

    QList<QPointer<QLabel>> headers_;
    QList<int> startWidths_;
    QStringList cellNames_;
    QList<QPointer<QListWidget>> lists_;
    std::function<void()> onChange_;
};

}  // namespace mervix
