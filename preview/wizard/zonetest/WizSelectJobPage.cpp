/*
 * Lets the user choose a mailing from a group of folders and loads it for the sheet. Every load
 * goes through a fresh GetPacksProc, held in proc_ while replies are awaited, and ends in
 * listLoaded(), packLoaded() or loadFailed(). Next is a two-step action: the first press starts
 * loading the chosen mailing and stays, and packLoaded() presses Next again once the sheet has its
 * job. The rows shown follow the order of packs_, which is how a selected row finds its mailing.
 */
#include "preview/wizard/zonetest/WizSelectJobPage.h"

#include "outside/libVLMeta/model/CVLJob.h"
#include "preview/qtmfc/AppBase.h"
#include "preview/qtmfc/PropertySheet.h"
#include "preview/wizard/core/CVLWizAddr.h"
#include "preview/wizard/zonetest/SelectJobListModel.h"
#include "preview/wizard/zonetest/SelectJobProc.h"
#include "preview/wizard/zonetest/WizExtrZoneSheet.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QHeaderView>
#include <QTreeView>
#include <QVBoxLayout>

#include <ctime>

using qtmfc::PropertySheet;

namespace {

// Pixels between a column's longest text and the next column.
constexpr int COLUMN_GAP = 12;

} // namespace

// Turns an entry of the folder box into folder names and an earliest time. Any index other than
// the two named ones, including -1, lists all completed mailings.
WizSelectJobPage::Query WizSelectJobPage::queryFor(int entry, std::int64_t now)
{
    switch (entry) {
    case DRAFTS: return {{"new", "draft"}, 0};
    case COMPLETED_LAST_WEEK: return {{"upload", "submit", "final"}, now - LAST_WEEK_SECONDS};
    default: return {{"upload", "submit", "final"}, 0};
    }
}

WizSelectJobPage::WizSelectJobPage() : qtmfc::PropertyPage(DIALOG_ID, QStringLiteral("Select Document"))
{
    folders_ = new QComboBox(this);
    folders_->setObjectName(QString::number(FOLDERS_ID));
    folders_->addItems({QStringLiteral("Drafts"), QStringLiteral("Completed (Printed Last Week)"),
                        QStringLiteral("Completed (All)")});
    model_ = new SelectJobListModel(this);
    list_ = new QTreeView(this);
    list_->setObjectName(QString::number(LIST_ID));
    list_->setModel(model_);
    list_->setRootIsDecorated(false);
    list_->setItemsExpandable(false);
    list_->setUniformRowHeights(true);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->header()->setSectionsClickable(true);
    list_->header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    connect(folders_, &QComboBox::currentIndexChanged, this, [this] { loadList(); });
    connect(list_->header(), &QHeaderView::sectionClicked, this, &WizSelectJobPage::onColumnClicked);
    // Connected after setModel(), which gives the view a new selection model; a connection to the
    // earlier one would never fire.
    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &WizSelectJobPage::onSelectionChanged);
    connect(list_, &QAbstractItemView::doubleClicked, this, &WizSelectJobPage::onDoubleClicked);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(folders_);
    layout->addWidget(list_, 1);
}

// Commands under way share ownership of the proc, so it may outlive the page and must lose its
// pointer here.
WizSelectJobPage::~WizSelectJobPage() { letGoOfProc(); }

void WizSelectJobPage::onInitDialog()
{
    // Setting the index could otherwise trigger loadList() through the connected signal; the first
    // load belongs to onSetActive().
    const QSignalBlocker quiet(folders_);
    folders_->setCurrentIndex(DRAFTS);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
}

int WizSelectJobPage::onSetActive()
{
    // Clears the mailing of an earlier visit. onWizardNext() takes an existing job as a finished
    // load and would skip the new selection.
    if (auto* owner = dynamic_cast<WizExtrZoneSheet*>(sheet()))
        owner->setJob(nullptr);
    loadList();
    return DEFAULT;
}

void WizSelectJobPage::loadList()
{
    model_->showUpdating();
    list_->resizeColumnToContents(SelectJobListModel::TITLE);
    // Hides the Received column, which is empty beside "Updating..."; fillList() gives it its
    // width back.
    list_->setColumnWidth(SelectJobListModel::RECEIVED, 0);
    setButtons(0);

    const Query query = queryFor(folders_->currentIndex(), static_cast<std::int64_t>(std::time(nullptr)));
    // The number of replies to wait for is fixed before the first command goes out, one for each
    // folder: two for drafts, three for completed mailings.
    const std::shared_ptr<GetPacksProc> proc = newProc(query.folders.size(), query.notBefore);
    for (const std::string& folder : query.folders)
        proc->listFolder(folder);
}

void WizSelectJobPage::fillList()
{
    model_->showPacks(packs_);
    list_->resizeColumnToContents(SelectJobListModel::TITLE);
    list_->setColumnWidth(SelectJobListModel::TITLE, list_->columnWidth(SelectJobListModel::TITLE) + COLUMN_GAP);
    list_->resizeColumnToContents(SelectJobListModel::RECEIVED);
}

void WizSelectJobPage::onColumnClicked(int column)
{
    // One direction serves both columns and flips on each click, so a click on Title that sorts
    // upwards makes the next click on Received sort downwards.
    ascending_ = !ascending_;
    SelectJobListModel::sortPacks(packs_, column == SelectJobListModel::TITLE ? SelectJobListModel::TITLE : SelectJobListModel::RECEIVED,
                             ascending_);
    fillList();
    // A model reset clears the selection without a selectionChanged signal, so Next has to be
    // disabled by hand.
    setButtons(0);
}

void WizSelectJobPage::onSelectionChanged() { setButtons(selectedRow() >= 0 ? PropertySheet::PSWIZB_NEXT : 0); }

void WizSelectJobPage::onDoubleClicked(const QModelIndex& index)
{
    if (!index.isValid())
        return;
    if (PropertySheet* owner = sheet())
        owner->pressButton(PropertySheet::PSBTN_NEXT);
}

int WizSelectJobPage::selectedRow() const
{
    // selectedRows() reports just the rows selected in all columns, which the SelectRows behaviour
    // set in onInitDialog() ensures.
    const QModelIndexList rows = list_->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.front().row();
}

int WizSelectJobPage::onWizardNext()
{
    auto* owner = dynamic_cast<WizExtrZoneSheet*>(sheet());
    // Second pass, after packLoaded() has given the sheet its job: go on to the address page.
    if (owner && owner->job())
        return CVLWizAddr::DIALOG_ID;
    if (proc_) {
        showBox(STILL_LOADING);
        return STAY;
    }
    const int row = selectedRow();
    if (row < 0 || static_cast<std::size_t>(row) >= packs_.size()) {
        showBox(SELECT_FIRST);
        return STAY;
    }
    // The reply comes later, so the page stays where it is with Next disabled and the list
    // emptied.
    newProc(1)->loadPack(packs_[static_cast<std::size_t>(row)].id);
    setButtons(0);
    model_->showPacks({});
    return STAY;
}

void WizSelectJobPage::onCancel() { letGoOfProc(); }

std::shared_ptr<WizSelectJobPage::GetPacksProc> WizSelectJobPage::newProc(std::size_t expected,
                                                                           std::int64_t notBefore)
{
    // An earlier load lets go of the page first, so the replies of two loads never mix.
    letGoOfProc();
    proc_ = std::make_shared<GetPacksProc>(this, expected, notBefore);
    return proc_;
}

void WizSelectJobPage::letGoOfProc()
{
    if (proc_) {
        // Detached before the reference is dropped, since a pending command may still hold the
        // proc and deliver its reply.
        proc_->detach();
        proc_.reset();
    }
}

void WizSelectJobPage::setButtons(int flags)
{
    if (PropertySheet* owner = sheet())
        owner->setWizardButtons(flags);
}

void WizSelectJobPage::showBox(const char* text, qtmfc::PromptIcon icon)
{
    qtmfc::AppBase* app = qtmfc::AppBase::inst();
    if (!app)
        return;
    qtmfc::Prompt box;
    box.caption = QCoreApplication::applicationName();
    box.text = QString::fromLatin1(text);
    box.icon = icon;
    app->prompts().show(box, this);
}

void WizSelectJobPage::listLoaded(std::vector<Ipc::PackInfo> packs)
{
    // Clearing proc_ also ends the "still loading" state that onWizardNext() checks. The list was
    // passed by value, so it does not depend on the proc living on.
    letGoOfProc();
    packs_ = std::move(packs);
    fillList();
}

void WizSelectJobPage::packLoaded(std::shared_ptr<CVLJob> job)
{
    letGoOfProc();
    auto* owner = dynamic_cast<WizExtrZoneSheet*>(sheet());
    if (!owner)
        return;
    // The job must be set before Next is pressed, or onWizardNext() would treat the press as a new
    // choice.
    owner->setJob(std::move(job));
    owner->pressButton(PropertySheet::PSBTN_NEXT);
}

void WizSelectJobPage::loadFailed()
{
    // Let go before the box: the other replies of the load, which may fail as well while
    // the box is up, change nothing and show no box of their own.
    letGoOfProc();
    // Emptying the list also replaces the "Updating..." row, so the page does not seem to be
    // loading behind the error box.
    packs_.clear();
    fillList();
    showBox(DB_ERROR, qtmfc::PromptIcon::Error);
}
