#pragma once

#include "preview/mailings/list/PackListCells.h"
#include "preview/mailings/list/PackListSort.h"

#include <QAbstractTableModel>
#include <QIcon>

#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

// The rows of the all-mailings list as a table model: the summaries the document hands
// the list, in display order, with the placeholder row ("Updating...", null) only at the
// top. The model never owns a summary and never reads one that was announced removed.
// The placeholder cannot be selected; column 0 is editable while label editing is on.
class PackListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // Renames the row's mailing; the row keeps showing the summary's title.
    using RenameHandler = std::function<void(const Ipc::PackInfo& info, const QString& title)>;

    explicit PackListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

    const PackRows& rows() const noexcept { return rows_; }
    PackRow row(int index) const;
    bool hasPlaceholder() const noexcept { return !rows_.empty() && !rows_.front(); }

    void setFolder(int folder);
    int folder() const noexcept { return folder_; }
    void setLabelEditing(bool on) { labelEditing_ = on; }
    bool labelEditing() const noexcept { return labelEditing_; }
    void setRenameHandler(RenameHandler handler) { rename_ = std::move(handler); }
    void setColumnHeader(int column, const QString& text);
    void setStatusIcons(std::vector<QIcon> icons) { statusIcons_ = std::move(icons); }

    // Empties the list.
    void clear();
    // Takes out the rows of these summaries (compared by address only).
    void removeSummaries(std::unordered_set<PackRow> removed);
    // Puts the placeholder in or takes it out; true when that changed the rows.
    bool setPlaceholder(bool wanted);
    // Appends the summaries after the last row.
    void append(const std::vector<PackRow>& added);
    // Lets `reorder` permute the rows (no row added or lost); selections and the current
    // row follow their summaries.
    void reorder(const std::function<void(PackRows&)>& reorder);
    // The rows' cells changed in place.
    void rowsChanged(int first, int last);

private:
    PackRows rows_;
    int folder_ = -1;
    bool labelEditing_ = true;
    RenameHandler rename_;
    std::vector<QString> headers_;
    std::vector<QIcon> statusIcons_;
};
