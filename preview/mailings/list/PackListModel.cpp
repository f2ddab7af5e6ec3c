/*
 * Serves the mailing rows to Qt's views and tells them of each change in the form Qt requires. The
 * rows are pointers in display order, and a null one is the placeholder, which the cell, flag and
 * edit paths all have to allow for. Cell text and images are worked out on request from the
 * summary and the current folder, so nothing shown is cached here. Insertions, removals and resets
 * are bracketed by begin and end calls around the change to the vector, while a reorder also
 * carries the persistent indexes over to the new positions.
 */
#include "preview/mailings/list/PackListModel.h"

#include "preview/mailings/PackListColumns.h"
#include "preview/shell/StringConv.h"

#include "outside/libVLDB/PackInfo.h"

#include <algorithm>
#include <unordered_map>

PackListModel::PackListModel(QObject* parent) : QAbstractTableModel(parent)
{
    for (const char* header : PACK_LIST_HEADERS)
        headers_.push_back(QString::fromLatin1(header));
}

int PackListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int PackListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : PACK_LIST_COLUMN_COUNT; }

PackRow PackListModel::row(int index) const
{
    // Null means either an index out of range or the placeholder; callers here treat both as a row
    // without a mailing.
    return index >= 0 && static_cast<std::size_t>(index) < rows_.size() ? rows_[static_cast<std::size_t>(index)]
                                                                        : nullptr;
}

QVariant PackListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || static_cast<std::size_t>(index.row()) >= rows_.size())
        return {};
    const PackRow info = rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return packCellText(info, index.column(), folder_);
    case Qt::EditRole:
        // The editor starts from the bare title, not from the display text.
        return index.column() == COL_SUBJECT && info ? fromUtf8(info->title) : QVariant();
    case Qt::DecorationRole: {
        if (index.column() != COL_SUBJECT)
            return {};
        const int image = packCellImage(info, folder_);
        if (image < 0 || static_cast<std::size_t>(image) >= statusIcons_.size())
            return {};
        return statusIcons_[static_cast<std::size_t>(image)];
    }
    default:
        return {};
    }
}

QVariant PackListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= PACK_LIST_COLUMN_COUNT)
        return {};
    if (role == Qt::DisplayRole)
        return headers_[static_cast<std::size_t>(section)];
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    return {};
}

Qt::ItemFlags PackListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // The placeholder stays enabled but lacks the selectable flag, so a selection holds mailings
    // only.
    if (!row(index.row()))
        return Qt::ItemIsEnabled;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (labelEditing_ && index.column() == COL_SUBJECT)
        flags |= Qt::ItemIsEditable;
    return flags;
}

bool PackListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::EditRole || !index.isValid() || index.column() != COL_SUBJECT)
        return false;
    const PackRow info = row(index.row());
    if (!info)
        return false;
    // The new title is only handed to the handler and not stored here. The signal below makes the
    // views read the cell again, which shows whatever title the summary has by then.
    if (rename_)
        rename_(*info, value.toString());
    emit dataChanged(index, index);
    return true;
}

void PackListModel::setFolder(int folder)
{
    if (folder_ == folder)
        return;
    folder_ = folder;
    // Both the text and the image of a cell depend on the folder, so all cells are announced as
    // changed. An empty list has no last row to name and is left out.
    if (!rows_.empty())
        emit dataChanged(index(0, 0), index(rowCount() - 1, PACK_LIST_COLUMN_COUNT - 1));
}

void PackListModel::setColumnHeader(int column, const QString& text)
{
    if (column < 0 || column >= PACK_LIST_COLUMN_COUNT || headers_[static_cast<std::size_t>(column)] == text)
        return;
    headers_[static_cast<std::size_t>(column)] = text;
    emit headerDataChanged(Qt::Horizontal, column, column);
}

void PackListModel::clear()
{
    if (rows_.empty())
        return;
    beginResetModel();
    rows_.clear();
    endResetModel();
}

void PackListModel::removeSummaries(std::unordered_set<PackRow> removed)
{
    // Runs of removed rows, found from the top, taken out from the bottom so that the
    // indexes of the runs above stay valid.
    std::vector<std::pair<int, int>> runs;
    // The set is the method's own copy and shrinks with each match, so the scan stops once the
    // last summary is found. Pointers are compared and never followed, since the summaries may be
    // gone already. Example: removing B, C and E from A, B, C, D, E gives the runs 1-2 and 4-4;
    // row 4 goes first, then rows 1 to 2.
    for (std::size_t i = 0; i < rows_.size() && !removed.empty(); ++i) {
        if (!rows_[i] || !removed.erase(rows_[i]))
            continue;
        const int at = static_cast<int>(i);
        if (!runs.empty() && runs.back().second == at - 1)
            runs.back().second = at;
        else
            runs.emplace_back(at, at);
    }
    for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
        beginRemoveRows({}, run->first, run->second);
        // A run includes its last row, while erase stops before its end, hence the + 1.
        rows_.erase(rows_.begin() + run->first, rows_.begin() + run->second + 1);
        endRemoveRows();
    }
}

bool PackListModel::setPlaceholder(bool wanted)
{
    // Only the first row is looked at, so the placeholder must stay at row 0 for this to find it
    // again.
    if (wanted == hasPlaceholder())
        return false;
    if (wanted) {
        beginInsertRows({}, 0, 0);
        rows_.insert(rows_.begin(), nullptr);
        endInsertRows();
    } else {
        beginRemoveRows({}, 0, 0);
        rows_.erase(rows_.begin());
        endRemoveRows();
    }
    return true;
}

void PackListModel::append(const std::vector<PackRow>& added)
{
    if (added.empty())
        return;
    const int first = rowCount();
    // Qt wants the last new row, not the one after it: adding 3 rows to 5 announces 5 to 7. An
    // empty addition would give a last row below the first, so it returns above.
    beginInsertRows({}, first, first + static_cast<int>(added.size()) - 1);
    rows_.insert(rows_.end(), added.begin(), added.end());
    endInsertRows();
}

void PackListModel::reorder(const std::function<void(PackRows&)>& reorderRows)
{
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Taken after the signal, because selection models may create persistent indexes in answer to
    // it. Each index knows only a row number, so its summary has to be noted before the rows move.
    const QModelIndexList before = persistentIndexList();
    std::vector<PackRow> held;
    held.reserve(static_cast<std::size_t>(before.size()));
    for (const QModelIndex& index : before)
        held.push_back(row(index.row()));
    reorderRows(rows_);

    // Few persistent indexes (the current row, a small selection) are found by a scan;
    // many through a map of the whole list.
    std::unordered_map<PackRow, int> where;
    // A scan costs a pass over the list for each index, the map one pass in all plus its memory.
    // 16 indexes are still scanned for, 17 use the map. Both find the first row holding the
    // pointer.
    const bool mapped = before.size() > 16;
    if (mapped) {
        where.reserve(rows_.size());
        for (std::size_t i = 0; i < rows_.size(); ++i)
            where.emplace(rows_[i], static_cast<int>(i));
    }
    QModelIndexList after;
    after.reserve(before.size());
    for (qsizetype i = 0; i < before.size(); ++i) {
        int at = -1;
        if (mapped) {
            const auto found = where.find(held[static_cast<std::size_t>(i)]);
            at = found == where.end() ? -1 : found->second;
        } else {
            const auto found = std::find(rows_.begin(), rows_.end(), held[static_cast<std::size_t>(i)]);
            at = found == rows_.end() ? -1 : static_cast<int>(found - rows_.begin());
        }
        // The column is kept and only the row changes. A summary that is no longer in the list
        // gets an invalid index, which drops it from the selection.
        after.push_back(at < 0 ? QModelIndex() : index(at, before[i].column()));
    }
    // This has to come before layoutChanged, on which the views go back to their persistent
    // indexes.
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void PackListModel::rowsChanged(int first, int last)
{
    // Both ends are included. On an empty list even row 0 fails the last test, so no signal names
    // a missing row.
    if (first > last || first < 0 || last >= rowCount())
        return;
    emit dataChanged(index(first, 0), index(last, PACK_LIST_COLUMN_COUNT - 1));
}
