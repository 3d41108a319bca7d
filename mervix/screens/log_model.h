// The rows of the Log page: the loaded entries and those added since, kept
// in their line form and decoded as the view asks for them.
#pragma once

#include <QAbstractTableModel>

#include "core/log_entry.h"
#include "core/log_line.h"

namespace mervix {

class LogModel : public QAbstractTableModel {
public:
    // No, Device, Time, Type, Information.
    enum Column { Number, Device, Time, Type, Info, ColumnCount };

    using QAbstractTableModel::QAbstractTableModel;

    void reset(LogLines lines);
    void append(const LogEntry& entry);
    void clear();
    LogEntry entry(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    LogLines lines_;
    // The view asks for five cells of a row in turn: decode it once.
    mutable int cachedRow_ = -1;
    mutable LogEntry cached_;
};

}  // namespace mervix
