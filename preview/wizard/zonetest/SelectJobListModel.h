#pragma once

#include "outside/libVLDB/PackInfo.h"

#include <QAbstractItemModel>

#include <cstdint>
#include <vector>

// The mailings of the select-document page as a two-column list ("Title", "Received"),
// or the single row "Updating..." while they load. Received is the mailing's time as
// local date and time, empty for times before 2000-01-01 00:00:01 UTC (unset times).
class SelectJobListModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Column : int { TITLE = 0, RECEIVED = 1 };
    static constexpr int COLUMNS = 2;
    static constexpr std::int64_t FIRST_SHOWN_TIME = 946684801;
    static constexpr const char* UPDATING = "Updating...";

    using QAbstractItemModel::QAbstractItemModel;

    // The "Updating..." row alone.
    void showUpdating();
    // One row per mailing, in the given order.
    void showPacks(const std::vector<Ipc::PackInfo>& packs);
    bool updating() const noexcept { return updating_; }

    // The text of the Received cell of a time.
    static QString receivedText(std::int64_t time);
    // Sorts by title (letter case aside) or by time; equal ones keep their order.
    static void sortPacks(std::vector<Ipc::PackInfo>& packs, Column column, bool ascending);

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    struct Row {
        QString title;
        QString received;
    };
    std::vector<Row> rows_;
    bool updating_ = false;
};
