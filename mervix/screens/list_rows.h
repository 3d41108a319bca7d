// Filling a list of template rows again, reusing the rows it already holds:
// a page rebuilt on every change lays out and styles only what changed.
#pragma once

#include <QListWidget>
#include <QWidget>

#include "toolkit/row_template.h"

namespace mervix {

class ListRows {
public:
    // Every row of list comes from row.
    ListRows(QListWidget* list, const tk::RowTemplate& row) : list_(list), row_(row) {}
    // Rows not asked for by next() are removed.
    ~ListRows() {
        if (!list_) return;
        while (list_->count() > used_) delete list_->takeItem(list_->count() - 1);
    }
    ListRows(const ListRows&) = delete;
    ListRows& operator=(const ListRows&) = delete;

    // The next row, in list order: one already there, or a new one.
    QWidget* next() {
        if (!list_) return nullptr;
        if (used_ < list_->count()) {
            if (QWidget* w = list_->itemWidget(list_->item(used_))) {
                ++used_;
                return w;
            }
        }
        auto* item = new QListWidgetItem;
        QWidget* w = row_.make();
        item->setSizeHint(QSize(w->width(), w->minimumHeight()));
        list_->insertItem(used_++, item);
        list_->setItemWidget(item, w);
        return w;
    }

private:
    QListWidget* list_;
    const tk::RowTemplate& row_;
    int used_ = 0;
};

}  // namespace mervix
