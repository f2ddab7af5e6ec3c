/*
 * Serves a flat table whose cells are texts prepared in advance, so data() just picks one of two
 * strings. The contents are replaced as a whole by showUpdating() or showPacks(), each inside a
 * model reset, which makes an attached view drop its selection. sortPacks() works on the caller's
 * vector and not on the rows, so a caller sorts first and then passes the result to showPacks().
 */
#include "preview/wizard/zonetest/SelectJobListModel.h"

#include "preview/shell/StringConv.h"

#include <QDateTime>
#include <QLocale>

#include <algorithm>

void SelectJobListModel::showUpdating()
{
    beginResetModel();
    rows_.assign(1, Row{QString::fromLatin1(UPDATING), QString()});
    updating_ = true;
    endResetModel();
}

void SelectJobListModel::showPacks(const std::vector<Ipc::PackInfo>& packs)
{
    beginResetModel();
    rows_.clear();
    rows_.reserve(packs.size());
    for (const Ipc::PackInfo& pack : packs)
        rows_.push_back(Row{fromUtf8(pack.title), receivedText(pack.time)});
    updating_ = false;
    endResetModel();
}

QString SelectJobListModel::receivedText(std::int64_t time)
{
    // A time of 0 gives an empty cell, while FIRST_SHOWN_TIME itself is still shown.
    if (time < FIRST_SHOWN_TIME)
        return {};
    return QLocale::system().toString(QDateTime::fromSecsSinceEpoch(time).toLocalTime(), QLocale::ShortFormat);
}

void SelectJobListModel::sortPacks(std::vector<Ipc::PackInfo>& packs, Column column, bool ascending)
{
    const auto before = [column](const Ipc::PackInfo& a, const Ipc::PackInfo& b) {
        if (column == TITLE)
            return fromUtf8(a.title).compare(fromUtf8(b.title), Qt::CaseInsensitive) < 0;
        return a.time < b.time;
    };
    // Descending order swaps the arguments instead of negating the result: a negated comparison
    // would put equal items before each other, which std::stable_sort does not allow.
    if (ascending)
        std::stable_sort(packs.begin(), packs.end(), before);
    else
        std::stable_sort(packs.begin(), packs.end(),
                         [&before](const Ipc::PackInfo& a, const Ipc::PackInfo& b) { return before(b, a); });
}

QModelIndex SelectJobListModel::index(int row, int column, const QModelIndex& parent) const
{
    if (parent.isValid() || row < 0 || row >= rowCount() || column < 0 || column >= COLUMNS)
        return {};
    return createIndex(row, column);
}

QModelIndex SelectJobListModel::parent(const QModelIndex&) const { return {}; }

int SelectJobListModel::rowCount(const QModelIndex& parent) const
{
    // Rows have no children. Returning the full count for a valid parent would make a tree view
    // see the same rows nested under each row.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int SelectJobListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : COLUMNS; }

QVariant SelectJobListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || role != Qt::DisplayRole || index.row() >= rowCount())
        return {};
    const Row& row = rows_[static_cast<std::size_t>(index.row())];
    return index.column() == TITLE ? row.title : row.received;
}

QVariant SelectJobListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    if (section == TITLE)
        return QStringLiteral("Title");
    if (section == RECEIVED)
        return QStringLiteral("Received");
    return {};
}
