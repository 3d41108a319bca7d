// The Log page's list: fixed-height rows in the columns of the skin's
// logitem.xml, painted from the model for the visible rows only, so that a
// log of any length opens, scrolls and grows at the same cost.
#pragma once

#include <QAbstractItemView>
#include <array>

namespace mervix {

struct LogRowLayout {
    int height = 40;
    // id, model, time, type, info
    std::array<int, 5> widths{60, 200, 140, 100, 340};
    int leftMargin = 8;  // as the column headers'
    // The layout of "logitem.xml" in the skin; the defaults above when it is
    // missing.
    static LogRowLayout fromSkin();
    int totalWidth() const;
};

class LogView : public QAbstractItemView {
public:
    explicit LogView(const LogRowLayout& layout, QWidget* parent = nullptr);

    QModelIndex indexAt(const QPoint& point) const override;
    QRect visualRect(const QModelIndex& index) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    // Rows (first, last) that the viewport shows now.
    std::pair<int, int> visibleRows() const;
    const LogRowLayout& rowLayout() const { return layout_; }
    // Puts the columns under the page's headings: the first starts at
    // leftMargin in the viewport.
    void setColumns(int leftMargin, const std::array<int, 5>& widths);

protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override { return 0; }
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex&) const override { return false; }
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags flags) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;
    void updateGeometries() override;
    void paintEvent(QPaintEvent* event) override;
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    QSize sizeHint() const override;

private:
    int rowCount() const;
    int columnAt(int x) const;
    QRect cellRect(int row, int column) const;

    LogRowLayout layout_;
};

}  // namespace mervix
