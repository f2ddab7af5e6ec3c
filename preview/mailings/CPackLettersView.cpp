/*
 * Shows the letters of a mailing as a table and keeps one row as the current letter, which the
 * other views follow. Hints from the document arrive in onUpdate and lead to rebuild for a new job
 * or refresh for a changed one; both make, sort and measure the rows through fill. The rows point
 * into the job's letters, so they must be made again once letters have been deleted. Whichever way
 * the current row changes, current_ is set before HINT_CURRENT_LETTER goes out, because receivers
 * ask back for the current letter.
 */
#include "preview/mailings/CPackLettersView.h"

#include "preview/app/CVLPreviewApp.h"
#include "preview/mailings/CPackFrame.h"
#include "preview/mailings/CPackMFCDoc.h"
#include "preview/qtmfc/AppBase.h"
#include "preview/qtmfc/Prompts.h"
#include "outside/libVLMeta/model/CVLJob.h"
#include "outside/libVLMeta/model/CVLLetter.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QItemSelectionModel>

#include <set>

namespace {

using namespace PackLetterRows;

// Indexed by column number: headerData reads one entry for each column below FIRST_FIELD, so a new
// fixed column needs its text here.
const char* const HEADERS[] = {"", "Name", "Pages", "Address", "Index"};
// Cells get this much beyond their text when the widths are applied.
constexpr int CELL_MARGIN = CPackFrame::COLUMN_MARGIN;

// A job with one of these statuses leaves the table empty even though it is loaded; the document
// also shrinks the letters pane to 0 for them.
bool showsNoLetters(std::int32_t status)
{
    return status == CPackMFCDoc::STATUS_NEW || status == CPackMFCDoc::STATUS_ATTACHMENT ||
           status == CPackMFCDoc::STATUS_LETTERHEAD;
}

} // namespace

// A model reset makes the attached view drop its selection and current index without a change
// signal, so callers must clear current_ and call makeCurrent themselves.
void PackLettersModel::reset(std::vector<LetterRow> rows, std::vector<std::string> fields)
{
    beginResetModel();
    rows_ = std::move(rows);
    fields_ = std::move(fields);
    endResetModel();
}

int PackLettersModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int PackLettersModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : FIRST_FIELD + static_cast<int>(fields_.size());
}

QString PackLettersModel::text(const LetterRow& row, int column) const
{
    switch (column) {
    case ICON:
        return QString();
    case NAME:
        return row.name;
    case PAGES:
        return QString::number(row.pages);
    case ADDRESS:
        return row.address;
    case INDEX:
        // Indexes count from 0 in the job and from 1 on screen: index 0 is shown as 1.
        return QString::number(row.index + 1);
    default:
        break;
    }
    // The first column after the fixed ones shows fields_[0]; a column past the last field gives
    // an empty text.
    const std::size_t f = static_cast<std::size_t>(column - FIRST_FIELD);
    return f < fields_.size() ? fieldText(*row.letter, fields_[f]) : QString();
}

QVariant PackLettersModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size()))
        return {};
    const LetterRow& row = rows_[static_cast<std::size_t>(index.row())];
    if (role == Qt::DisplayRole)
        return text(row, index.column());
    if (role == Qt::ToolTipRole) {
        // The letter's first field (highest priority) in full, else its name.
        if (row.letter->fields.empty())
            return row.name;
        return QString::fromUtf8(row.letter->fields.begin()->second.valueToStr());
    }
    return {};
}

QVariant PackLettersModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= columnCount())
        return {};
    if (section < FIRST_FIELD)
        return QString::fromLatin1(HEADERS[section]);
    return QString::fromUtf8(fields_[static_cast<std::size_t>(section - FIRST_FIELD)]);
}

CPackLettersView::CPackLettersView(CPackMFCDoc& doc, qtmfc::View& wrapper) : doc_(doc), wrapper_(wrapper)
{
    setModel(&model_);
    // Deletion works on selectedRows(), which reports only rows selected in full, so a click has
    // to select the whole row.
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setShowGrid(false);
    verticalHeader()->hide();
    horizontalHeader()->setHighlightSections(false);
    QFont face = font();
    face.setFamilies({QStringLiteral("Arial Unicode MS"), QStringLiteral("Noto Sans"), QStringLiteral("DejaVu Sans")});
    // growWidths measures cells with font(), so the face must be set before the first fill.
    setFont(face);
}

void CPackLettersView::onInitialUpdate()
{
    modifyStyle(LVS_SINGLESEL, LVS_REPORT | LVS_SHOWSELALWAYS | LVS_AUTOARRANGE);
    onUpdate(nullptr, CPackMFCDoc::HINT_JOB, nullptr);
}

// Only a new job measures the headers again and goes to the first row. The other handled hints
// keep the row position and the widths reached so far, and the rest, such as HINT_CURRENT_LETTER,
// change nothing here.
void CPackLettersView::onUpdate(qtmfc::View*, int hint, QObject*)
{
    switch (hint) {
    case CPackMFCDoc::HINT_JOB:
        rebuild();
        break;
    case CPackMFCDoc::HINT_LETTERS:
        refresh();
        break;
    case CPackMFCDoc::HINT_PAGES:
    case CPackMFCDoc::HINT_ATTACHMENTS:
    case CPackMFCDoc::HINT_FIELDS:
        // The current letter's texts may have changed: its row is built again.
        refresh();
        break;
    default:
        break;
    }
}

void CPackLettersView::rebuild()
{
    const QFontMetrics metrics(horizontalHeader()->font());
    // Widths start from the header texts and cells can only raise them. A header 40 pixels wide
    // gives 47 here; if no cell is wider, the column is set to 47 + 23 = 70.
    widths_.assign(FIRST_FIELD, 0);
    for (int column = 1; column < FIRST_FIELD; ++column)
        widths_[column] = metrics.horizontalAdvance(QString::fromLatin1(HEADERS[column])) + HEADER_MARGIN;
    current_ = -1;
    const CVLJob* job = doc_.job().get();
    if (!job || showsNoLetters(job->status)) {
        model_.reset({}, {});
        growWidths();
        return;
    }
    // A new job returns to the default order, while refresh sorts by whatever keys are in place.
    keys_ = defaultKeys();
    const std::vector<std::string> fields = fieldColumns(*job);
    for (const std::string& field : fields)
        widths_.push_back(metrics.horizontalAdvance(QString::fromUtf8(field)) + HEADER_MARGIN);
    fill();
    // The pane is sized to the columns up to Address, leaving out Index and the field columns.
    // This has to follow fill, which may have widened them.
    if (PackFrameI* frame = doc_.packFrame())
        frame->setLettersPaneSize(CPackFrame::lettersWidth(widths_, ADDRESS + 1));
    makeCurrent(0);
}

// Keeps the row position, not the letter. If the last two of five rows are deleted while row 4 is
// current, min(4, 2) makes row 2 current; with no rows left the result is -1 and makeCurrent
// reports that there is no letter.
void CPackLettersView::refresh()
{
    const int keep = current_;
    current_ = -1;
    const CVLJob* job = doc_.job().get();
    if (!job || showsNoLetters(job->status)) {
        model_.reset({}, {});
        return;
    }
    fill();
    makeCurrent(std::min(keep < 0 ? 0 : keep, model_.rowCount() - 1));
}

// Needs a loaded job. The rows are sorted before the move, since sorting still reads the field
// names.
void CPackLettersView::fill()
{
    std::vector<LetterRow> rows = makeRows(*doc_.job());
    std::vector<std::string> fields = fieldColumns(*doc_.job());
    sortRows(rows, keys_, fields);
    model_.reset(std::move(rows), std::move(fields));
    growWidths();
}

void CPackLettersView::growWidths()
{
    const QFontMetrics metrics(font());
    const int columns = model_.columnCount();
    // A refresh can bring more field columns than the last rebuild measured; the new ones start at
    // 0.
    if (static_cast<int>(widths_.size()) < columns)
        widths_.resize(static_cast<std::size_t>(columns), 0);
    for (const LetterRow& row : model_.rows())
        for (int column = 1; column < columns; ++column)
            widths_[column] = std::max(widths_[column], metrics.horizontalAdvance(model_.text(row, column)));
    // A column whose width is 0 stays at 0 without a margin and so is not visible.
    for (int column = 0; column < columns; ++column)
        setColumnWidth(column, column == 0 ? widths_[0] : (widths_[column] > 0 ? widths_[column] + CELL_MARGIN : 0));
}

CVLLetter* CPackLettersView::currentLetter() const
{
    if (current_ < 0 || current_ >= model_.rowCount())
        return nullptr;
    return model_.rows()[static_cast<std::size_t>(current_)].letter;
}

// The number is the letter's place in the job, not its row: 3 finds the row with index 2 wherever
// sorting has put it. If none matches, the current row stays.
bool CPackLettersView::selectLetterNumber(long n)
{
    for (std::size_t row = 0; row < model_.rows().size(); ++row)
        if (static_cast<long>(model_.rows()[row].index) + 1 == n) {
            makeCurrent(static_cast<int>(row));
            return true;
        }
    return false;
}

void CPackLettersView::makeCurrent(int row)
{
    // Clearing current_ first stops currentChanged from holding on to the old row when
    // setCurrentIndex calls it. An invalid row still sends the hint, so that the other views learn
    // there is no letter.
    current_ = -1;
    if (row < 0 || row >= model_.rowCount()) {
        doc_.updateViews(&wrapper_, CPackMFCDoc::HINT_CURRENT_LETTER);
        return;
    }
    const QModelIndex index = model_.index(row, 0);
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // Already current in the selection model: no change comes, so it is made here.
    if (current_ != row) {
        current_ = row;
        doc_.updateViews(&wrapper_, CPackMFCDoc::HINT_CURRENT_LETTER);
    }
}

void CPackLettersView::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    ListCtrlWrapper::CMFCListCtrlI::currentChanged(current, previous);
    // Covers moves between columns of one row, and the nested call made when the focus is put back
    // below.
    if (!current.isValid() || current.row() == current_)
        return;
    // The current letter keeps the focus while it is still selected (a Ctrl-click
    // elsewhere adds to the selection only).
    if (current_ >= 0 && previous.isValid() && previous.row() == current_ &&
        selectionModel()->isRowSelected(current_, QModelIndex())) {
        selectionModel()->setCurrentIndex(previous, QItemSelectionModel::NoUpdate);
        return;
    }
    current_ = current.row();
    doc_.updateViews(&wrapper_, CPackMFCDoc::HINT_CURRENT_LETTER);
}

// At least two rows are required, as a mailing must keep one letter; a mailing still waiting for
// the wizard's job is left alone.
bool CPackLettersView::canDelete() const
{
    const CVLJob* job = doc_.job().get();
    return job && job->status >= CPackMFCDoc::STATUS_NEW && !doc_.pendingWizardJob() && model_.rowCount() >= 2;
}

void CPackLettersView::deleteSelected()
{
    const QModelIndexList selected = selectionModel()->selectedRows();
    if (selected.isEmpty() || !doc_.job())
        return;
    // Rows are in sorted order, so they are turned into job indexes first; the set also puts these
    // in ascending order.
    std::set<std::size_t> indexes;
    for (const QModelIndex& index : selected)
        indexes.insert(model_.rows()[static_cast<std::size_t>(index.row())].index);
    if (indexes.size() >= model_.rows().size()) {
        qtmfc::Prompt box;
        box.caption = QString::fromLatin1(DELETE_REFUSED_CAPTION);
        box.text = QString::fromLatin1(DELETE_REFUSED_TEXT);
        box.icon = qtmfc::PromptIcon::Warning;
        if (qtmfc::AppBase* app = qtmfc::AppBase::inst())
            app->prompts().show(box, this);
        return;
    }
    // The page views let go of their page before any letter is deleted, as it may belong to one of
    // them.
    for (qtmfc::View* view : doc_.views())
        if (auto* page = dynamic_cast<PackPageViewI*>(view))
            page->dropPage();
    // Highest first: the lower indexes stay valid.
    for (auto it = indexes.rbegin(); it != indexes.rend(); ++it)
        doc_.job()->deleteLetter(*it);
    doc_.onChange();
    // The null sender lets the hint reach this list too, whose refresh replaces the rows that
    // still point at deleted letters.
    doc_.updateViews(nullptr, CPackMFCDoc::HINT_LETTERS);
}

LtrCtrlViewWrap::LtrCtrlViewWrap(qtmfc::Document& doc) : ListCtrlWrapper(doc)
{
    create();
    addCommandHandler(CPackFrame::ID_DELETE_LETTERS, [this] {
        if (CPackLettersView* list = letters())
            list->deleteSelected();
    });
    addUpdateHandler(CPackFrame::ID_DELETE_LETTERS, [this](qtmfc::CommandUI& ui) {
        CPackLettersView* list = letters();
        ui.enabled = list && list->canDelete();
        if (list && list->selectionModel()->selectedRows().size() >= 2)
            ui.text = QStringLiteral("&Delete Letters");
    });
}

// With a document of another class there is no list, which is why the callers of letters() test
// for null.
std::unique_ptr<ListCtrlWrapper::CMFCListCtrlI> LtrCtrlViewWrap::createListCtrl()
{
    auto* doc = dynamic_cast<CPackMFCDoc*>(&document());
    if (!doc)
        return nullptr;
    return std::make_unique<CPackLettersView>(*doc, *this);
}

// The cast holds because createListCtrl makes no other kind of control.
CPackLettersView* LtrCtrlViewWrap::letters() const { return static_cast<CPackLettersView*>(control()); }

CVLLetter* LtrCtrlViewWrap::currentLetter()
{
    CPackLettersView* list = letters();
    return list ? list->currentLetter() : nullptr;
}

bool LtrCtrlViewWrap::selectLetterNumber(long n)
{
    CPackLettersView* list = letters();
    return list && list->selectLetterNumber(n);
}

std::vector<int> LtrCtrlViewWrap::columnWidths() const
{
    CPackLettersView* list = letters();
    return list ? list->widths() : std::vector<int>();
}
