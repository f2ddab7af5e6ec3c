#pragma once

#include "preview/mailings/PackFrameI.h"
#include "preview/mailings/PackLetterRows.h"
#include "preview/mailings/list/ListCtrlWrapper.h"

#include <QAbstractTableModel>

#include <string>
#include <vector>

class CPackMFCDoc;
class CPackLettersView;

// The rows of the letters list: the fixed columns, then one per extraction field.
class PackLettersModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    // Replaces every row (the job's letters, sorted by the keys) and the field columns.
    void reset(std::vector<LetterRow> rows, std::vector<std::string> fields);
    const std::vector<LetterRow>& rows() const noexcept { return rows_; }
    const std::vector<std::string>& fields() const noexcept { return fields_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    QString text(const LetterRow& row, int column) const;

private:
    std::vector<LetterRow> rows_;
    std::vector<std::string> fields_;
};

// The list control of the letters pane: one row per letter; its current row is the
// mailing's current letter.
class CPackLettersView : public ListCtrlWrapper::CMFCListCtrlI {
    Q_OBJECT
public:
    static constexpr const char* DELETE_REFUSED_CAPTION = "Delete Letters";
    static constexpr const char* DELETE_REFUSED_TEXT =
        "Cannot delete all letters, empty mailings are not admissible.\n\nTo delete the whole mailing you can "
        "use the menu \"Mailing->Delete and Close\"";
    // Header texts get this much room, cell texts are measured as they are.
    static constexpr int HEADER_MARGIN = 7;

    CPackLettersView(CPackMFCDoc& doc, qtmfc::View& wrapper);

    void onInitialUpdate() override;
    void onUpdate(qtmfc::View* sender, int hint, QObject* object) override;
    std::uint32_t listStyle() const override { return 0; }

    PackLettersModel& lettersModel() { return model_; }
    int currentRow() const noexcept { return current_; }
    CVLLetter* currentLetter() const;
    bool selectLetterNumber(long n);
    // Selects and focuses the row; it becomes current (hint 2 to the other views).
    void makeCurrent(int row);
    const std::vector<int>& widths() const noexcept { return widths_; }

    // Deletes the selected letters, highest index first; refuses to delete all.
    void deleteSelected();
    bool canDelete() const;

protected:
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

private:
    void rebuild();
    void refresh();
    void fill();
    void growWidths();

    CPackMFCDoc& doc_;
    qtmfc::View& wrapper_;
    PackLettersModel model_;
    std::vector<PackLetterRows::SortKey> keys_;
    std::vector<int> widths_;
    int current_ = -1;
};

// The letters pane's view: it hosts the letters list.
class LtrCtrlViewWrap : public ListCtrlWrapper, public PackLettersViewI {
    Q_OBJECT
public:
    explicit LtrCtrlViewWrap(qtmfc::Document& doc);

    CPackLettersView* letters() const;
    CVLLetter* currentLetter() override;
    bool selectLetterNumber(long n) override;
    std::vector<int> columnWidths() const override;

protected:
    std::unique_ptr<CMFCListCtrlI> createListCtrl() override;
};
