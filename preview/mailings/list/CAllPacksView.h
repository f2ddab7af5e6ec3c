#pragma once

#include "preview/mailings/AllPacksWindowI.h"
#include "preview/mailings/list/ListCtrlWrapper.h"
#include "preview/mailings/list/PackListActions.h"
#include "preview/mailings/list/PackListSort.h"

#include <QPointer>

#include <array>
#include <memory>

class CAllPacksMFCDoc;
class PackListCommands;
class PackListModel;
class SortMarksHeader;

// The mailing list of the all-mailings window: the document's summaries as rows, sorted
// by any columns, the selection kept across the document's batches, renaming by label
// editing, and the list's commands (PackListCommands). Rows point to the document's
// summaries; the document tells the list through addItems before it lets one go, and
// empties the list through its views' update.
class CAllPacksView : public ListCtrlWrapper::CMFCListCtrlI {
public:
    static constexpr std::uint32_t LIST_STYLE = LVS_REPORT | LVS_SHOWSELALWAYS | LVS_AUTOARRANGE | LVS_OWNERDATA;
    // The widest title the first column grows to.
    static constexpr const char* TITLE_CAP_TEXT = "Max length title, and say extension is .PDF or .docx";
    // Added to each shown column's widest text.
    static constexpr int COLUMN_MARGIN = 23;
    using Widths = std::array<int, 9>;
    static constexpr Widths INITIAL_WIDTHS{12, 12, 12, 128, 128, 128, 128, 384, 384};
    static constexpr Widths FIRST_BATCH_WIDTHS{384, 12, 12, 128, 128, 128, 128, 384, 33};

    CAllPacksView(CAllPacksMFCDoc* doc, ListCtrlWrapper& wrapper);
    ~CAllPacksView() override;

    void onInitialUpdate() override;
    // Empties the list and puts the default sort back; label editing by folder.
    void onUpdate(qtmfc::View* sender, int hint, QObject* object) override;
    std::uint32_t listStyle() const override { return LIST_STYLE; }

    // The document's summaries changed: `removed` are only compared (they may be gone),
    // `updated` changed in place, `added` are new; firstBatch: the list starts afresh.
    void addItems(const PackInfoSet& added, const PackInfoSet& updated, const PackInfoSet& removed, bool firstBatch);
    // The rows one page of the list shows.
    int rowsPerPage() const;
    // A click on a column's header, with Shift held or not.
    void columnClick(int column, bool shift);

    int currFolder() const;
    CAllPacksMFCDoc* document() const;
    ListCtrlWrapper& wrapper() const noexcept { return wrapper_; }
    PackListModel& model() const noexcept { return *model_; }
    PackListCommands& commands() const noexcept { return *commands_; }
    const PackSortKeys& sortKeys() const noexcept { return keys_; }
    const Widths& measuredWidths() const noexcept { return widths_; }
    bool labelBeingEdited() const noexcept { return editing_; }

    // The selected summaries, top to bottom.
    PackSelection selection() const;
    // Selects every row that holds a summary.
    void selectAllSummaries();
    // Starts label editing on the row, where renaming is allowed; true when it started.
    bool editLabel(int row);

    PackListActions& actions() const noexcept { return *actions_; }
    void setActions(std::unique_ptr<PackListActions> actions) { actions_ = std::move(actions); }

protected:
    using QTableView::edit;
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void measureVisibleRows(const PackInfoSet& added, const PackInfoSet& updated, bool& measured);
    void applyWidths(int folder);
    void restoreSelection(const std::unordered_set<const Ipc::PackInfo*>& selected);
    void sortNewRows(std::size_t first, int folder);
    int titleCap();

    QPointer<CAllPacksMFCDoc> doc_;
    ListCtrlWrapper& wrapper_;
    PackListModel* model_;
    SortMarksHeader* header_;
    std::unique_ptr<PackListActions> actions_;
    std::unique_ptr<PackListCommands> commands_;
    PackSortKeys keys_;
    Widths widths_{};
    int titleCap_ = -1;
    bool editing_ = false;
};

// The wrapper of the all-mailings list: hosts a CAllPacksView bound to its document.
class PcksCtrlViewWrap : public ListCtrlWrapper {
public:
    explicit PcksCtrlViewWrap(qtmfc::Document& document, QWidget* parent = nullptr);
    CAllPacksView* list() const;

protected:
    std::unique_ptr<CMFCListCtrlI> createListCtrl() override;
};
