/*
 * Shows the folder list and the mailing list side by side in a splitter and links both to the
 * document. Selecting a folder row resets the document and starts a load, and the batches come
 * back through addItems to the list view. The tab group signals stop a load when the frame goes
 * out of sight and select the folder again when it returns. The document gets this frame as its
 * window in placeView, and the destructor takes it back.
 */
#include "preview/mailings/CAllPacksFrame.h"

#include "preview/app/WindowOpening.h"
#include "preview/mailings/CAllPacksMFCDoc.h"
#include "preview/mailings/PackCommandTexts.h"
#include "preview/mailings/PackFolders.h"
#include "preview/mailings/list/CAllPacksView.h"
#include "preview/mailings/list/PackIcons.h"
#include "preview/mailings/list/PackListCommands.h"
#include "preview/qtmfc/AppBase.h"
#include "preview/qtmfc/FinalAction.h"
#include "preview/qtmfc/TabGroups.h"

#include <QKeyEvent>
#include <QLayout>
#include <QListWidget>
#include <QSplitter>

#include <algorithm>

CAllPacksFrame::CAllPacksFrame() : splitter_(new QSplitter(Qt::Horizontal, this)), folders_(new QListWidget)
{
    layout()->addWidget(splitter_);
    splitter_->setChildrenCollapsible(true);
    folders_->setObjectName(QString::fromLatin1(FOLDER_LIST_ID));
    splitter_->addWidget(folders_);
    splitter_->setStretchFactor(0, 0);
    fillFolderList();
    folders_->installEventFilter(this);
    connect(folders_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection& selected, const QItemSelection&) {
                // Clearing the selection raises this signal too, with nothing selected; skipping
                // that case means selectFolder, which clears and then selects, starts one load and
                // not two.
                if (!selected.indexes().isEmpty())
                    onFolderSelected(selected.indexes().front().row());
            });
    // The frame handles the list's commands too, so that they reach the list while
    // the folder list has the focus.
    for (int id : std::initializer_list<int>{ID_PACK_OPEN, ID_PACK_RENAME, ID_PACK_CLONE, ID_PACK_DELETE, ID_PACK_EXPORT})
        addCommandHandler(id, [this, id] {
            // Looked up when the command runs, since the view is placed only after this
            // constructor has ended.
            if (CAllPacksView* view = list())
                view->commands().run(id);
        });
    addCommandHandler(ID_PACK_SEARCH, [this] { setCurrFolder(FOLDER_SEARCH); });
    if (qtmfc::AppBase* app = qtmfc::AppBase::inst())
        if (QWidget* main = app->mainWindow())
            if (auto* groups = main->findChild<qtmfc::TabGroups*>())
                watch(*groups);
}

CAllPacksFrame::~CAllPacksFrame()
{
    // The window is cleared only if it is still this frame, so another window set in the meantime
    // stays.
    if (CAllPacksMFCDoc* doc = allPacksDoc())
        if (doc->window() == this)
            doc->setWindow(nullptr);
}

// Gives the folder pane one and a half icon spacings and the list the rest, never less than 0. A
// frame width of 0 yields the folder width and 0, which is how fillFolderList gets the pane width
// before the frame has a size.
std::pair<int, int> CAllPacksFrame::initialPaneWidths(int frameWidth)
{
    const int folderWidth = ICON_SPACING * 3 / 2;
    return {folderWidth, frameWidth > folderWidth ? frameWidth - folderWidth : 0};
}

void CAllPacksFrame::fillFolderList()
{
    folders_->setViewMode(QListView::IconMode);
    folders_->setSelectionMode(QAbstractItemView::SingleSelection);
    folders_->setMovement(QListView::Static);
    folders_->setFlow(QListView::TopToBottom);
    folders_->setWrapping(false);
    folders_->setResizeMode(QListView::Adjust);
    folders_->setIconSize(QSize(FOLDER_ICON_SIZE, FOLDER_ICON_SIZE));
    // As wide as the pane, so that the longest folder text ("Attachments") shows whole.
    folders_->setGridSize(QSize(initialPaneWidths(0).first - 2 * folders_->frameWidth() - 4,
                                FOLDER_ICON_SIZE + FOLDER_ITEM_DROP + 2 * fontMetrics().height()));
    folders_->setSpacing(0);
    folders_->setStyleSheet(
        QStringLiteral("QListWidget { padding-top: %1px; background-color: palette(base); }").arg(FOLDER_ITEM_DROP));
    folders_->setWordWrap(true);
    // The selection stays shown while the mailing list has the focus.
    QPalette colours = folders_->palette();
    for (QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText})
        colours.setColor(QPalette::Inactive, role, colours.color(QPalette::Active, role));
    folders_->setPalette(colours);
    const std::vector<QIcon> icons = folderIcons();
    // Items are added in folder order with none left out, because getCurrFolder and selectFolder
    // use the row number as the folder value.
    for (int folder = 0; folder < LIST_FOLDER_COUNT; ++folder)
        new QListWidgetItem(icons[static_cast<std::size_t>(folder)], QString::fromLatin1(folderText(folder)), folders_);
}

void CAllPacksFrame::placeView(qtmfc::View* view)
{
    splitter_->addWidget(view);
    splitter_->setStretchFactor(1, 1);
    const auto [folderWidth, listWidth] = initialPaneWidths(width());
    splitter_->setSizes({folderWidth, listWidth});
    // The window is set after the view has joined the splitter, so the document's first calls
    // through it come when the layout is in place.
    if (CAllPacksMFCDoc* doc = allPacksDoc())
        doc->setWindow(this);
}

CAllPacksMFCDoc* CAllPacksFrame::allPacksDoc() const { return qobject_cast<CAllPacksMFCDoc*>(document()); }

CAllPacksView* CAllPacksFrame::list() const
{
    auto* wrapper = dynamic_cast<PcksCtrlViewWrap*>(view());
    return wrapper ? wrapper->list() : nullptr;
}

void CAllPacksFrame::watch(qtmfc::TabGroups& groups)
{
    // Old connections go first, so that watching the same groups again does not handle each signal
    // twice.
    if (groups_)
        disconnect(groups_, nullptr, this, nullptr);
    groups_ = &groups;
    connect(&groups, &qtmfc::TabGroups::frameActivated, this,
            [this](qtmfc::ChildFrame* frame, bool, bool) { onActivated(frame); });
    connect(&groups, &qtmfc::TabGroups::frameDeactivated, this,
            [this](qtmfc::ChildFrame* frame, bool visible, bool activeTab) { onDeactivated(frame, visible, activeTab); });
}

int CAllPacksFrame::getCurrFolder() const
{
    const QModelIndexList selected = folders_->selectionModel()->selectedIndexes();
    return selected.isEmpty() ? FOLDER_NONE : selected.front().row();
}

void CAllPacksFrame::setCurrFolder(int folder)
{
    // The selection signal runs onFolderSelected before selectFolder returns, so the flag is up
    // exactly while the load it starts reads it. A row the user clicks finds it down.
    folderSetByProgram_ = true;
    const qtmfc::FinalAction lower([this] { folderSetByProgram_ = false; });
    selectFolder(folder);
}

void CAllPacksFrame::selectFolder(int folder)
{
    QItemSelectionModel* selection = folders_->selectionModel();
    // Selecting a row that is already selected raises no signal. Clearing first makes the same
    // folder load again, which onActivated depends on.
    if (selection->hasSelection())
        selection->clearSelection();
    const QModelIndex item = folders_->model()->index(folder, 0);
    // A value without a row, such as one past the last folder, leaves the list with no selection
    // and loads nothing.
    if (!item.isValid())
        return;
    // NoUpdate moves only the current item, so that the selection changes once, in the next call.
    selection->setCurrentIndex(item, QItemSelectionModel::NoUpdate);
    selection->select(item, QItemSelectionModel::Select);
}

void CAllPacksFrame::onFolderSelected(int folder)
{
    CAllPacksMFCDoc* doc = allPacksDoc();
    if (!doc)
        return;
    // The reset and the view update come before the load, so that batches of the new folder arrive
    // after the old state has been dealt with.
    doc->reset();
    doc->updateAllViews(nullptr);
    doc->loadFolder(folder, false, folderSetByProgram_);
}

int CAllPacksFrame::openingKind() const
{
    const auto* opening = dynamic_cast<const WindowOpening*>(qtmfc::AppBase::inst());
    // An application that does not implement WindowOpening counts as kind 0, which lets
    // onActivated reload.
    return opening ? opening->openingKind() : 0;
}

void CAllPacksFrame::onActivated(qtmfc::ChildFrame* frame)
{
    if (frame != this)
        return;
    CAllPacksMFCDoc* doc = allPacksDoc();
    const int folder = getCurrFolder();
    // Returning to the tab reloads a list folder only if its monitoring has ended, as changes may
    // have been missed since. The search folder is not selected again, so its results are left as
    // they are.
    if (!doc || openingKind() != 0 || folder == FOLDER_SEARCH || folder == FOLDER_NONE || doc->isMonitoring())
        return;
    selectFolder(folder);
}

void CAllPacksFrame::onDeactivated(qtmfc::ChildFrame* frame, bool visible, bool activeTab)
{
    if (frame != this)
        return;
    CAllPacksMFCDoc* doc = allPacksDoc();
    if (!doc)
        return;
    // A hidden frame stops loading whatever its group or tab state; the checks below are for one
    // that is still visible.
    if (!visible) {
        doc->stopLoading();
        return;
    }
    const bool inGroup = groups_ && groups_->groupOf(this) >= 0;
    // Still the active tab of its group, the frame remains on show after losing activation, so its
    // load goes on.
    if (inGroup && activeTab)
        return;
    // A grouped frame that is not the active tab keeps loading only for opening kind 3. Other
    // kinds, and a frame in no group, reach stopLoading below.
    if (inGroup && openingKind() == 3)
        return;
    doc->stopLoading();
}

int CAllPacksFrame::rowsPerPage() const
{
    const CAllPacksView* view = list();
    // A result of 0 means that no list view is in place.
    return view ? view->rowsPerPage() : 0;
}

void CAllPacksFrame::addItems(const PackInfoSet& added, const PackInfoSet& updated, const PackInfoSet& removed,
                              bool reset)
{
    if (CAllPacksView* view = list())
        view->addItems(added, updated, removed, reset);
}

bool CAllPacksFrame::eventFilter(QObject* watched, QEvent* event)
{
    // Lets the list's command keys work while the folder list has the focus. A key that maps to a
    // command is run and kept from the folder list; with id 0, or without a list view, it takes
    // its normal course.
    if (watched == folders_ && event->type() == QEvent::KeyPress) {
        const int id = listCommandOfKey(*static_cast<QKeyEvent*>(event));
        if (CAllPacksView* view = list(); id != 0 && view) {
            view->commands().run(id);
            return true;
        }
    }
    return qtmfc::ChildFrame::eventFilter(watched, event);
}
