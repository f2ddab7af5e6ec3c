/*
 * Feeds a view through callbacks from rows kept elsewhere, holding no row data itself. While
 * updating_ is set, one placeholder row replaces the source's rows and ticks are refused; reset
 * ends that state, so callers fill their rows before calling it.
 */
#include "preview/wizard/attach/CheckRowsModel.h"

CheckRowsModel::CheckRowsModel(int columns, Source source, QObject* parent)
    : QAbstractTableModel(parent), columns_(columns), source_(std::move(source))
{
}

void CheckRowsModel::setUpdating(bool updating)
{
    // The flag changes the row count, say from 5 to 1, so it is switched inside a model reset;
    // views would otherwise keep indexes to rows that are gone.
    beginResetModel();
    updating_ = updating;
    endResetModel();
}

void CheckRowsModel::reset()
{
    beginResetModel();
    updating_ = false;
    endResetModel();
}

void CheckRowsModel::tickChanged(int row)
{
    // Column 0 alone holds the check state, so refreshing one cell is enough.
    const QModelIndex at = index(row, 0);
    emit dataChanged(at, at, {Qt::CheckStateRole});
}

int CheckRowsModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent has no children, which keeps the model flat.
    if (parent.isValid())
        return 0;
    return updating_ ? 1 : source_.rows();
}

int CheckRowsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : columns_;
}

QVariant CheckRowsModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    // This has to come before the source is asked: row 0 is the placeholder here and may have no
    // counterpart there.
    if (updating_) {
        if (role == Qt::DisplayRole && index.column() == 0)
            return QString::fromLatin1(UPDATING);
        return {};
    }
    if (role == Qt::DisplayRole)
        return source_.text(index.row(), index.column());
    if (role == Qt::CheckStateRole && index.column() == 0)
        return source_.ticked(index.row()) ? Qt::Checked : Qt::Unchecked;
    return {};
}

bool CheckRowsModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (updating_ || role != Qt::CheckStateRole || index.column() != 0 ||
        !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return false;
    // Anything but Checked, partly checked included, clears the tick.
    source_.setTicked(index.row(), value.toInt() == Qt::Checked);
    tickChanged(index.row());
    return true;
}

QVariant CheckRowsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= columns_)
        return {};
    return source_.title(section);
}

Qt::ItemFlags CheckRowsModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // A click anywhere on a row inverts its tick (the list's click handler), so the
    // check box itself is not a second, separate toggle.
    return Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
}
