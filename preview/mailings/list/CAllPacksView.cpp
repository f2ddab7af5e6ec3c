/*
 * Shows the mailings of the current folder in a Qt table that keeps the style bits of a Windows
 * list control. Batches of summaries come in through addItems, which updates the model, sorts,
 * measures the visible rows and then restores the selection, in this order because each step works
 * on the rows the one before left. onUpdate empties the list and returns to the default sorting.
 * keys_ drives both the header's marks and the sorting, and widths_ carries the measured text
 * widths from batch to batch. Menu, key and double-click input goes to PackListCommands, title
 * edits to the document's actions.
 */
#include "preview/mailings/list/CAllPacksView.h"

#include "preview/mailings/CAllPacksMFCDoc.h"
#include "preview/mailings/PackCommandTexts.h"
#include "preview/mailings/PackFolders.h"
#include "preview/mailings/PackListColumns.h"
#include "preview/mailings/list/PackIcons.h"
#include "preview/mailings/list/PackListCommands.h"
#include "preview/mailings/list/PackListDelegate.h"
#include "preview/mailings/list/PackListModel.h"
#include "preview/mailings/list/SortMarksHeader.h"
#include "preview/shell/StringConv.h"

#include "outside/libVLDB/PackInfo.h"

#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>

#include <algorithm>

namespace {

// The first 256 characters decide a title at least as wide as the cap, so a very long
// title is not measured whole.
constexpr int TITLE_PREFIX_MEASURED = 256;

} // namespace

CAllPacksView::CAllPacksView(CAllPacksMFCDoc* doc, ListCtrlWrapper& wrapper)
    : doc_(doc),
      wrapper_(wrapper),
      model_(new PackListModel(this)),
      header_(new SortMarksHeader(this)),
      actions_(documentActions(doc)),
      commands_(std::make_unique<PackListCommands>(*this)),
      keys_(defaultSortKeys())
{
    setHorizontalHeader(header_);
    // setModel creates the selection model, so the connection to selectionChanged further down has
    // to come after it.
    setModel(model_);
    setItemDelegate(new PackListDelegate(this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setShowGrid(false);
    setWordWrap(false);
    setTextElideMode(Qt::ElideRight);
    setIconSize(QSize(16, 16));
    verticalHeader()->hide();
    // Every row is as high as the text: the list never measures rows to place them.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // The text height plus 4, but at least 18 so that a 16 pixel icon fits: a font height of 13
    // gives 18, one of 16 gives 20.
    verticalHeader()->setDefaultSectionSize(std::max(fontMetrics().height() + 4, 18));
    header_->setSectionResizeMode(QHeaderView::Interactive);
    header_->setStretchLastSection(false);
    // Qt would otherwise enforce a minimum from the style, and a column could not be as narrow as
    // its text.
    header_->setMinimumSectionSize(0);
    model_->setStatusIcons(statusIcons());
    model_->setRenameHandler([this](const Ipc::PackInfo& info, const QString& title) {
        // An edit that leaves the title empty is dropped without a rename.
        if (!title.isEmpty())
            actions_->rename(info, toUtf8(title));
    });
    // The signal does not say which keys were held, so Shift is read from the keyboard state while
    // the click is handled.
    connect(header_, &QHeaderView::sectionClicked, this, [this](int column) {
        columnClick(column, QGuiApplication::keyboardModifiers().testFlag(Qt::ShiftModifier));
    });
    // The placeholder row is never part of the selection, however it was asked for.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        // Deselecting emits selectionChanged again. In that second call row 0 is no longer
        // selected, so the recursion ends there.
        if (model_->hasPlaceholder() && selectionModel()->isRowSelected(0, {}))
            selectionModel()->select(model_->index(0, 0),
                                     QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
    });
    commands_->addTo(wrapper_);
}

// Defined here, where PackListCommands is a complete type, as the unique_ptr needs it to delete
// the object.
CAllPacksView::~CAllPacksView() = default;

CAllPacksMFCDoc* CAllPacksView::document() const { return doc_; }

// doc_ is null when the wrapper's document is of another class; the list then acts as if no folder
// were chosen.
int CAllPacksView::currFolder() const { return doc_ ? doc_->currFolder() : FOLDER_NONE; }

void CAllPacksView::onInitialUpdate()
{
    // The first argument names the bits to remove: without LVS_SINGLESEL several rows can be
    // selected.
    modifyStyle(LVS_SINGLESEL, 0);
    header_->setMarks(keys_);
    for (int column = 0; column < PACK_LIST_COLUMN_COUNT; ++column)
        setColumnWidth(column, INITIAL_WIDTHS[static_cast<std::size_t>(column)]);
}

// Starts the list afresh and ignores its arguments. The old rows go first, so they are not shown
// under the new folder's rules. The new rows come later through addItems.
void CAllPacksView::onUpdate(qtmfc::View*, int, QObject*)
{
    model_->clear();
    const PackSortKeys defaults = defaultSortKeys();
    if (keys_ != defaults) {
        keys_ = defaults;
        header_->setMarks(keys_);
    }
    const int folder = currFolder();
    model_->setFolder(folder);
    const bool editable = folder == FOLDER_NONE || folder == FOLDER_DRAFTS || folder == FOLDER_ATTACHMENTS ||
                          folder == FOLDER_LETTERHEADS;
    // The bit is removed and then set again if wanted. edit() tests this style bit while the model
    // has its own flag, so both must be changed together.
    modifyStyle(LVS_EDITLABELS, editable ? LVS_EDITLABELS : 0);
    model_->setLabelEditing(editable);
}

// Counts only whole rows: a height of 410 with rows of 20 gives 20. The lower bounds avoid a
// division by zero and give at least 1 for a tiny window.
int CAllPacksView::rowsPerPage() const
{
    const int rowHeight = std::max(verticalHeader()->defaultSectionSize(), 1);
    return std::max(viewport()->height() / rowHeight, 1);
}

int CAllPacksView::titleCap()
{
    // A negative value means not measured yet; after the first call the stored width is used.
    if (titleCap_ < 0)
        titleCap_ = fontMetrics().horizontalAdvance(QString::fromLatin1(TITLE_CAP_TEXT));
    return titleCap_;
}

// Takes one batch of changes. firstBatch starts the widths and the selection anew, while later
// batches keep both and only let them follow the changes.
void CAllPacksView::addItems(const PackInfoSet& added, const PackInfoSet& updated, const PackInfoSet& removed,
                             bool firstBatch)
{
    const int folder = currFolder();
    model_->setFolder(folder);
    // Stays all zero for a first batch, so any width above zero counts as a change below and is
    // applied.
    Widths saved{};
    std::unordered_set<const Ipc::PackInfo*> selected;
    if (firstBatch) {
        model_->setColumnHeader(COL_MAILING_ID, QString::fromLatin1(folder == FOLDER_SEARCH ? SEARCH_TYPE_HEADER
                                                                                             : MAILING_ID_HEADER));
        widths_ = FIRST_BATCH_WIDTHS;
    } else {
        // The selection is kept as summary pointers because removing and sorting change the row
        // numbers.
        saved = widths_;
        for (const Ipc::PackInfo* info : selection())
            selected.insert(info);
    }

    if (!removed.empty())
        model_->removeSummaries(std::unordered_set<PackRow>(removed.begin(), removed.end()));

    // The placeholder is put in or taken out before the new rows are counted, as it takes up row 0
    // and moves all others by one.
    const bool wanted = doc_ && (doc_->isLoading() || doc_->isSearching());
    model_->setPlaceholder(wanted);

    if (!added.empty()) {
        // The index of the first new row: with 40 rows present and 5 added, rows 40 to 44 are new.
        const std::size_t first = model_->rows().size();
        model_->append(std::vector<PackRow>(added.begin(), added.end()));
        sortNewRows(first, folder);
    }

    bool measured = false;
    measureVisibleRows(added, updated, measured);
    if (measured) {
        // Widths equal to the last ones are not set again, which spares the table a new layout
        // with every batch.
        if (widths_ != saved)
            applyWidths(folder);
    } else {
        widths_ = saved;
    }
    restoreSelection(selected);
}

// With a single key the sort is told where the new rows begin. With several keys all rows are
// sorted once per key, in the order of keys_, so the last key decides most.
void CAllPacksView::sortNewRows(std::size_t first, int folder)
{
    if (keys_.empty())
        return;
    if (keys_.size() == 1) {
        const PackSortKey key = keys_.front();
        model_->reorder([&](PackRows& rows) { sortOnNewItems(rows, first, key.column, key.state == 1, folder); });
        return;
    }
    model_->reorder([&](PackRows& rows) {
        for (const PackSortKey& key : keys_)
            sortAllRows(rows, key.column, key.state == 1, folder);
    });
}

// Measures only rows that are both on screen and part of this batch, so the cost does not grow
// with the list. A width in widths_ grows with the texts found; the title's is also held to its
// cap.
void CAllPacksView::measureVisibleRows(const PackInfoSet& added, const PackInfoSet& updated, bool& measured)
{
    const PackRows& rows = model_->rows();
    if (rows.empty() || (added.empty() && updated.empty()))
        return;
    const ShownColumns shown = shownColumns(model_->folder());
    const QFontMetrics metrics = fontMetrics();
    // rowAt gives -1 when no row lies at the top edge, and counting then starts at 0. The extra 1
    // takes in a row cut off at the bottom: top 10 with 20 rows per page covers rows 10 to 30.
    const int top = std::max(rowAt(0), 0);
    const std::size_t last = std::min(rows.size(), static_cast<std::size_t>(top + rowsPerPage() + 1));
    for (std::size_t i = static_cast<std::size_t>(top); i < last; ++i) {
        const PackRow info = rows[i];
        if (!info || (!updated.count(info) && !added.count(info)))
            continue;
        measured = true;
        // An updated summary keeps its row, so the model must be told before the table paints the
        // new contents.
        model_->rowsChanged(static_cast<int>(i), static_cast<int>(i));
        for (int column = 0; column < PACK_LIST_COLUMN_COUNT; ++column) {
            if (!shown[static_cast<std::size_t>(column)])
                continue;
            const QString text = packCellText(info, column, model_->folder());
            int& width = widths_[static_cast<std::size_t>(column)];
            if (column == COL_SUBJECT) {
                const int cap = titleCap();
                const int prefix = metrics.horizontalAdvance(text.left(TITLE_PREFIX_MEASURED));
                // With a cap of 300, a prefix of 320 settles it and the rest is not measured. A
                // title of 100 characters is its own prefix. Only one with more than 256
                // characters and a prefix below 300 is measured whole.
                const int whole = prefix >= cap || text.size() <= TITLE_PREFIX_MEASURED
                                      ? prefix
                                      : metrics.horizontalAdvance(text);
                width = whole >= cap ? cap : std::max(width, whole);
            } else {
                width = std::max(width, metrics.horizontalAdvance(text));
            }
        }
    }
}

void CAllPacksView::applyWidths(int folder)
{
    const ShownColumns shown = shownColumns(folder);
    for (int column = 0; column < PACK_LIST_COLUMN_COUNT; ++column) {
        const auto c = static_cast<std::size_t>(column);
        // Width 0, and hidden, so that painting skips its cells.
        setColumnHidden(column, !shown[c]);
        // The margin is added only here. widths_ holds bare text widths, so the margin does not
        // pile up from one batch to the next.
        if (shown[c])
            setColumnWidth(column, widths_[c] + COLUMN_MARGIN);
    }
}

// Selects the rows whose summaries were selected before, wherever they are now. The pointers are
// only compared, not followed, so one whose summary has been removed is simply not found.
void CAllPacksView::restoreSelection(const std::unordered_set<const Ipc::PackInfo*>& selected)
{
    QItemSelectionModel* selecting = selectionModel();
    if (selected.empty()) {
        if (selecting->hasSelection())
            selecting->clearSelection();
        return;
    }
    QItemSelection rows;
    const PackRows& all = model_->rows();
    int runStart = -1;
    // Ends the open run at the given row, and does nothing when none is open (-1). Selected rows
    // 2, 3 and 5 become the ranges 2 to 3 and 5 to 5, which keeps the selection small when many
    // rows are chosen.
    const auto close = [&](int end) {
        if (runStart >= 0)
            rows.select(model_->index(runStart, 0), model_->index(end, PACK_LIST_COLUMN_COUNT - 1));
        runStart = -1;
    };
    for (std::size_t i = 0; i < all.size(); ++i) {
        const bool keep = all[i] && selected.count(all[i]) != 0;
        if (keep && runStart < 0)
            runStart = static_cast<int>(i);
        else if (!keep)
            close(static_cast<int>(i) - 1);
    }
    // A run that reaches the last row has no unselected row after it to end it, so it is closed
    // here.
    close(static_cast<int>(all.size()) - 1);
    selecting->select(rows, QItemSelectionModel::ClearAndSelect);
}

void CAllPacksView::columnClick(int column, bool shift)
{
    if (column < 0 || column >= PACK_LIST_COLUMN_COUNT)
        return;
    // Changes keys_ in place, so the header's marks are set right after it. When the click removed
    // a key, the rows stay in their present order.
    const ColumnClick click = clickColumn(keys_, column, shift);
    header_->setMarks(keys_);
    if (click.removed)
        return;
    const PackSortKey key = keys_.back();
    const int folder = currFolder();
    // Starting at 0 makes every row count as new, so the whole list is sorted by the clicked
    // column.
    model_->reorder([&](PackRows& rows) { sortOnNewItems(rows, 0, key.column, key.state == 1, folder); });
}

// Qt does not promise an order for the selected rows, so they are sorted to match the screen. A
// row without a summary, such as the placeholder, is left out.
PackSelection CAllPacksView::selection() const
{
    PackSelection picked;
    if (!selectionModel())
        return picked;
    QModelIndexList rows = selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    for (const QModelIndex& index : rows)
        if (const PackRow info = model_->row(index.row()))
            picked.push_back(info);
    return picked;
}

// Starts below the placeholder. If that is the only row, first is 1 and equals the row count, so
// nothing is selected.
void CAllPacksView::selectAllSummaries()
{
    const int first = model_->hasPlaceholder() ? 1 : 0;
    if (first >= model_->rowCount())
        return;
    selectionModel()->select(QItemSelection(model_->index(first, 0),
                                            model_->index(model_->rowCount() - 1, PACK_LIST_COLUMN_COUNT - 1)),
                             QItemSelectionModel::ClearAndSelect);
}

bool CAllPacksView::editLabel(int row)
{
    const QModelIndex index = model_->index(row, COL_SUBJECT);
    if (!index.isValid())
        return false;
    // NoUpdate makes the row current without changing what the user has selected.
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    edit(index);
    return editing_;
}

// Decides whether a title edit may start. Other columns and calls without a trigger go straight to
// Qt. For a title the trigger must be enabled or be the explicit AllEditTriggers, the folder must
// allow editing, no editor may be open, and the row needs a summary.
bool CAllPacksView::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event)
{
    if (trigger == QAbstractItemView::NoEditTriggers || !index.isValid() || index.column() != COL_SUBJECT)
        return QTableView::edit(index, trigger, event);
    if ((trigger & editTriggers()) == 0 && trigger != QAbstractItemView::AllEditTriggers)
        return false;
    if (!(style() & LVS_EDITLABELS) || editing_ || !model_->row(index.row()) || !commands_->renameAllowed())
        return false;
    if (!QTableView::edit(index, QAbstractItemView::AllEditTriggers, event))
        return false;
    // Set only once Qt has really opened the editor; closeEditor clears it. If it were set after a
    // refusal, later edits would be turned down.
    editing_ = true;
    return true;
}

void CAllPacksView::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint)
{
    // Cleared before the base call, because Qt may open the next editor from there, depending on
    // the hint, and edit() refuses while the flag is set.
    editing_ = false;
    QTableView::closeEditor(editor, hint);
}

void CAllPacksView::contextMenuEvent(QContextMenuEvent* event)
{
    commands_->showContextMenu(event->globalPos());
    event->accept();
}

void CAllPacksView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Qt handles the click first, so its own work on the row is done before the mailing opens.
    QTableView::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton)
        commands_->run(ID_PACK_OPEN);
}

void CAllPacksView::keyPressEvent(QKeyEvent* event)
{
    // While a title is being edited the keys belong to the editor, so no list command may run. An
    // id of 0 means that the key has no command.
    if (const int id = listCommandOfKey(*event); id != 0 && state() != QAbstractItemView::EditingState) {
        commands_->run(id);
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

PcksCtrlViewWrap::PcksCtrlViewWrap(qtmfc::Document& document, QWidget* parent) : ListCtrlWrapper(document, parent) {}

// The unchecked cast holds because createListCtrl below makes no other kind of control.
CAllPacksView* PcksCtrlViewWrap::list() const { return static_cast<CAllPacksView*>(control()); }

std::unique_ptr<ListCtrlWrapper::CMFCListCtrlI> PcksCtrlViewWrap::createListCtrl()
{
    // The cast gives null for a document of another class, and currFolder() then answers
    // FOLDER_NONE.
    return std::make_unique<CAllPacksView>(qobject_cast<CAllPacksMFCDoc*>(&document()), *this);
}
