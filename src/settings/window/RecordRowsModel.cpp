#include "settings/window/RecordRowsModel.h"

#include <algorithm>

namespace {
constexpr int kColumns = 4;
}

RecordRowsModel::RecordRowsModel(QVector<QStringList> rows, QObject* parent)
    : QAbstractTableModel(parent), rows_(std::move(rows))
{
    for (int c = 0; c < kColumns; ++c)
        headers_ << QString();
    shown_ = std::min(int(rows_.size()), kPart);
}

int RecordRowsModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : shown_; }

int RecordRowsModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumns; }

QVariant RecordRowsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= shown_ || index.column() >= kColumns
        || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    const QStringList& row = rows_.at(index.row());
    return index.column() < row.size() ? row.at(index.column()) : QString();
}

QVariant RecordRowsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < kColumns
        && !headers_.at(section).isEmpty())
        return headers_.at(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

bool RecordRowsModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role)
{
    if (orientation != Qt::Horizontal || (role != Qt::EditRole && role != Qt::DisplayRole) || section < 0
        || section >= kColumns)
        return false;
    headers_[section] = value.toString();
    emit headerDataChanged(orientation, section, section);
    return true;
}

bool RecordRowsModel::canFetchMore(const QModelIndex& parent) const
{
    return !parent.isValid() && shown_ < rows_.size();
}

void RecordRowsModel::fetchMore(const QModelIndex& parent)
{
    if (!canFetchMore(parent))
        return;
    const int more = std::min(int(rows_.size()) - shown_, kPart);
    beginInsertRows(QModelIndex(), shown_, shown_ + more - 1);
    shown_ += more;
    endInsertRows();
}
