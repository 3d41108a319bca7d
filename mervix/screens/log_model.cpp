/*
 * A table model over the stored log lines. Each row is decoded into a LogEntry only when asked
 * for, through a one-row cache. reset and clear drop the cache, while append keeps it because
 * existing rows keep their indexes.
 */
#include "log_model.h"

namespace mervix {

void LogModel::reset(LogLines lines) {
    beginResetModel();
    lines_ = std::move(lines);
    // After a reset the same row number may name a different line, so the cached decode must be
    // dropped.
    cachedRow_ = -1;
    endResetModel();
}

void LogModel::append(const LogEntry& entry) {
    const int row = rowCount();
    beginInsertRows({}, row, row);
    lines_.append(entry);
    endInsertRows();
}

void LogModel::clear() {
    beginResetModel();
    lines_.clear();
    cachedRow_ = -1;
    endResetModel();
}

LogEntry LogModel::entry(int row) const {
    // An out-of-range row gives a default LogEntry and leaves the cache untouched.
    if (row < 0 || row >= rowCount()) return {};
    if (row != cachedRow_) {
        cached_ = lines_.at(static_cast<std::size_t>(row));
        cachedRow_ = row;
    }
    return cached_;
}

int LogModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(lines_.size());
}

int LogModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant LogModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
    // The row number is the page's running count from 1, not stored.
    if (index.column() == Number) return QString::number(index.row() + 1);
    const LogEntry e = entry(index.row());
    switch (index.column()) {
        case Device:
            return e.device;
        case Time:
            return e.time;
        case Type:
            return e.type;
        case Info:
            return e.info;
        default:
            return {};
    }
}

}  // namespace mervix
