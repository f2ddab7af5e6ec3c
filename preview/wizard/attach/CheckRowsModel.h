#pragma once

#include <QAbstractTableModel>

#include <functional>

// A flat list model of ticked rows for the complementary-documents lists: the texts and
// ticks come from the list's rules, a one-row "Updating..." stands in while the first
// listing is on its way. Rows are not selectable (only the ticks carry meaning); a tick
// set through the model goes to the rules.
class CheckRowsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    struct Source {
        std::function<int()> rows;
        std::function<QString(int row, int column)> text;
        std::function<bool(int row)> ticked;
        std::function<void(int row, bool ticked)> setTicked;
        std::function<QString(int column)> title;
    };
    static constexpr const char* UPDATING = "Updating...";

    CheckRowsModel(int columns, Source source, QObject* parent);

    // The "Updating..." row until reset() ends the waiting.
    void setUpdating(bool updating);
    bool updating() const noexcept { return updating_; }
    // The rules changed: every row read again.
    void reset();
    // One row's tick changed in the rules.
    void tickChanged(int row);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    const int columns_;
    Source source_;
    bool updating_ = true;
};
