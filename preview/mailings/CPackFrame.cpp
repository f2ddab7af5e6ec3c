/*
 * Builds the window of one mailing: toolbar, options pane, a splitter with the letters beside the
 * preview and its documents, and a status bar. The constructor makes the frame's own parts and
 * registers commands; placeView later adds the views, so code that needs them looks them up when
 * it runs. Page and letter commands are forwarded to the view concerned, and its update handler
 * decides their state. The status bar is refreshed by the command router and by the preview when
 * the shown page changes. Pane sizes are kept as the splitters' preferred sizes and set again
 * after a resize.
 */
#include "preview/mailings/CPackFrame.h"

#include "preview/app/CMainMDIFrame.h"
#include "preview/app/CVLPreviewApp.h"
#include "preview/mailings/CPackMFCDoc.h"
#include "preview/mailings/CPackOptsPane.h"
#include "preview/mailings/CPackViewSplitterBase.h"
#include "preview/mailings/PackStatusTexts.h"
#include "preview/qtmfc/CommandRouter.h"
#include "preview/qtmfc/View.h"
#include "outside/libVLMeta/model/CVLJob.h"

#include <QFile>
#include <QIcon>
#include <QKeySequence>
#include <QLabel>
#include <QLayout>
#include <QResizeEvent>
#include <QStatusBar>
#include <QToolBar>

namespace {

constexpr int TOOL_ICON_SIZE = 32;
constexpr int STATUS_ICON_SIZE = 16;
// The initial widths of the second and third panes: 45 blanks.
const QString PANE_WIDTH_TEXT(45, QLatin1Char(' '));

qtmfc::CommandRouter* router()
{
    CVLPreviewApp* app = CVLPreviewApp::inst();
    return app ? &app->mainFrame().router() : nullptr;
}

// The toolbar's buttons in order; 0 a separator.
const std::vector<int>& toolBarCommands()
{
    static const std::vector<int> ids{PackCmdIds::SAVE,        0, CPackFrame::ID_PRINT,     0,
                                      CPackFrame::ID_UPDATE_STATUS, 0, CPackFrame::ID_FIRST_PAGE,
                                      CPackFrame::ID_PREV_PAGE,    CPackFrame::ID_NEXT_PAGE,
                                      CPackFrame::ID_LAST_PAGE,    0, CPackFrame::ID_ZOOM_IN,
                                      CPackFrame::ID_ZOOM_OUT,     0, CPackFrame::ID_PRICE_ESTIMATE};
    return ids;
}

// The constructor registers these with the router. "Num" in a key text means the numeric keypad,
// so zooming is bound to the keypad's plus and minus.
const std::vector<std::pair<QString, int>>& accelerators()
{
    static const std::vector<std::pair<QString, int>> keys{
        {QStringLiteral("PgUp"), CPackFrame::ID_PREV_PAGE},          {QStringLiteral("PgDown"), CPackFrame::ID_NEXT_PAGE},
        {QStringLiteral("Ctrl+PgDown"), CPackFrame::ID_LAST_PAGE},   {QStringLiteral("Ctrl+PgUp"), CPackFrame::ID_FIRST_PAGE},
        {QStringLiteral("Ctrl+Num++"), CPackFrame::ID_ZOOM_IN},      {QStringLiteral("Ctrl+Num+-"), CPackFrame::ID_ZOOM_OUT},
        {QStringLiteral("Ctrl+1"), CPackFrame::ID_ACTUAL_SIZE},      {QStringLiteral("Ctrl+0"), CPackFrame::ID_FIT_WINDOW},
        {QStringLiteral("Ctrl+2"), CPackFrame::ID_FIT_WIDTH},        {QStringLiteral("Ctrl+3"), CPackFrame::ID_FIT_HEIGHT},
    };
    return keys;
}

// What a toolbar button says while it has no picture.
QString toolBarText(int id)
{
    static const std::vector<std::pair<int, const char*>> texts{
        {PackCmdIds::SAVE, "Save"},          {CPackFrame::ID_PRINT, "Print"},
        {CPackFrame::ID_UPDATE_STATUS, "Update Status"}, {CPackFrame::ID_FIRST_PAGE, "First Page"},
        {CPackFrame::ID_PREV_PAGE, "Previous Page"},     {CPackFrame::ID_NEXT_PAGE, "Next Page"},
        {CPackFrame::ID_LAST_PAGE, "Last Page"},         {CPackFrame::ID_ZOOM_IN, "Zoom In"},
        {CPackFrame::ID_ZOOM_OUT, "Zoom Out"},           {CPackFrame::ID_PRICE_ESTIMATE, "Price Estimate"}};
    for (const auto& [known, text] : texts)
        if (known == id)
            return QString::fromLatin1(text);
    // A command missing from the table shows its number rather than an empty button.
    return QString::number(id);
}

} // namespace

// The commands that addCommands forwards to the page view; an id added here also needs a handler
// in that view, or it stays disabled.
const std::vector<int>& CPackFrame::pageCommands()
{
    static const std::vector<int> ids{ID_PREV_PAGE,   ID_NEXT_PAGE,   ID_LAST_PAGE, ID_FIRST_PAGE,
                                      ID_ZOOM_IN,     ID_ZOOM_OUT,    ID_ACTUAL_SIZE, ID_FIT_WINDOW,
                                      ID_FIT_WIDTH,   ID_FIT_HEIGHT};
    return ids;
}

// The preview splitter gets no parent here; placeView puts it into the letters splitter, behind
// the letters view. The view factories are merely stored, because they need the document, which
// placeView takes from its view.
CPackFrame::CPackFrame(ViewFactory pageView, ViewFactory docsView)
    : makePageView_(std::move(pageView)),
      makeDocsView_(std::move(docsView)),
      toolBar_(new QToolBar(this)),
      pane_(new CPackOptsPane(*this, this)),
      lettersSplitter_(new CPackViewSplitterBase(Qt::Horizontal, LETTERS_PANE_WIDTH,
                                                 [this](bool moved) { onLettersBar(moved); }, this)),
      previewSplitter_(new CPackViewSplitterBase(Qt::Vertical, 0, [this](bool moved) { onDocumentsBar(moved); })),
      statusBar_(new QStatusBar(this))
{
    layout()->setSpacing(0);
    buildToolBar();
    layout()->addWidget(toolBar_);
    layout()->addWidget(pane_);
    lettersSplitter_->setObjectName(QStringLiteral("lettersSplitter"));
    previewSplitter_->setObjectName(QStringLiteral("previewSplitter"));
    // The stretch argument exists only in QBoxLayout, so the cast relies on the base frame having
    // such a layout. The factor 1 gives the spare height to the splitter and leaves the bars at
    // their own size.
    static_cast<QBoxLayout*>(layout())->addWidget(lettersSplitter_, 1);
    buildStatusBar();
    layout()->addWidget(statusBar_);
    addCommands();
    if (qtmfc::CommandRouter* commands = router()) {
        connect(commands, &qtmfc::CommandRouter::refreshed, this, &CPackFrame::refreshStatus);
        // The window's accelerator table; the router runs them on the active window.
        for (const auto& [key, id] : accelerators())
            commands->addAccelerator(QKeySequence(key), id);
    }
}

CPackFrame::~CPackFrame() = default;

qtmfc::View* CPackFrame::pageView() const { return pageView_; }

qtmfc::View* CPackFrame::docsView() const { return docsView_; }

void CPackFrame::buildToolBar()
{
    toolBar_->setObjectName(QStringLiteral("packToolBar"));
    toolBar_->setIconSize(QSize(TOOL_ICON_SIZE, TOOL_ICON_SIZE));
    toolBar_->setMovable(false);
    qtmfc::CommandRouter* commands = router();
    for (int id : toolBarCommands()) {
        if (id == 0) {
            toolBar_->addSeparator();
            continue;
        }
        // The router's action: its state follows the command route like the menus'.
        QAction* action = commands ? commands->action(id) : new QAction(toolBar_);
        // A router action already runs its command; connecting it here as well would run the
        // command a second time.
        if (!commands)
            connect(action, &QAction::triggered, this, [this, id] { runCommand(id); });
        const QString name = QString::number(id);
        QIcon icon;
        // A mode whose file is missing is left out, and Qt derives it from the pictures that are
        // there.
        for (const auto& [prefix, mode] : {std::pair{QStringLiteral(":/packtool/"), QIcon::Normal},
                                           std::pair{QStringLiteral(":/packtool/hot/"), QIcon::Active},
                                           std::pair{QStringLiteral(":/packtool/disabled/"), QIcon::Disabled}})
            if (QFile::exists(prefix + name + QStringLiteral(".png")))
                icon.addFile(prefix + name + QStringLiteral(".png"), QSize(), mode);
        // The action may be shared with the menus, so an icon or text it already has is replaced
        // only by a picture that was found, and the text only when empty.
        if (!icon.isNull())
            action->setIcon(icon);
        if (action->text().isEmpty())
            action->setText(toolBarText(id));
        toolBar_->addAction(action);
    }
}

void CPackFrame::buildStatusBar()
{
    statusBar_->setObjectName(QStringLiteral("packStatusBar"));
    statusBar_->setSizeGripEnabled(false);
    statusIconLabel_ = new QLabel(statusBar_);
    statusIconLabel_->setFixedSize(STATUS_ICON_SIZE, STATUS_ICON_SIZE);
    statusBar_->addWidget(statusIconLabel_);
    auto* first = new QLabel(QStringLiteral(" "), statusBar_);
    statusBar_->addWidget(first, 1);
    // The position in statusPanes_ is the pane number used by statusText and refreshStatus; the
    // icon label before it is not counted.
    statusPanes_.push_back(first);
    for (int pane = 1; pane < 3; ++pane) {
        auto* label = new QLabel(statusBar_);
        label->setMinimumWidth(label->fontMetrics().horizontalAdvance(PANE_WIDTH_TEXT));
        // Permanent widgets sit at the right end, while the first pane stretches over the
        // remaining width.
        statusBar_->addPermanentWidget(label);
        statusPanes_.push_back(label);
    }
}

// Completes the window once the first view exists. The letters view goes to the left, the preview
// splitter to the right, and the other two views are made for the same document.
void CPackFrame::placeView(qtmfc::View* view)
{
    view->setParent(lettersSplitter_);
    lettersSplitter_->addWidget(view);
    lettersSplitter_->addWidget(previewSplitter_);
    qtmfc::Document& doc = view->document();
    if (makePageView_)
        pageView_ = makePageView_(doc).release();
    if (makeDocsView_)
        docsView_ = makeDocsView_(doc).release();
    for (qtmfc::View* pane : {pageView_.data(), docsView_.data()})
        if (pane)
            previewSplitter_->addWidget(pane);
    // The cast gives null for a missing view as well as for one without the page interface, and
    // then no callback is set.
    if (auto* page = dynamic_cast<PackPageViewI*>(pageView_.data()))
        page->onShownChanged = [this] { refreshStatus(); };
    previewSplitter_->setStretchFactor(0, 1);
    lettersSplitter_->setStretchFactor(1, 1);
    // Both sizes were set while the splitters had no panes, so they are set again now that there
    // is something to divide.
    lettersSplitter_->setPreferredSize(lettersSplitter_->preferredSize());
    previewSplitter_->setPreferredSize(previewSplitter_->preferredSize());
    // Lets resizeEvent work on the preview splitter, which has no panes before this point.
    created_ = true;
}

void CPackFrame::addCommands()
{
    // The target is a function and not a pointer because the constructor calls this before
    // placeView has made the views.
    for (int id : pageCommands())
        forwardCommand(id, [this] { return pageView_.data(); });
    forwardCommand(ID_DELETE_LETTERS, [this] { return view(); });
    addToggle(ID_VIEW_TOOLBAR, toolBar_);
    addToggle(ID_VIEW_STATUS_BAR, statusBar_);
    addToggle(ID_VIEW_ADDRESS_BAR, pane_);
}

// The target view is looked up on each call, so a view that is made later or is gone again needs
// no new registration.
void CPackFrame::forwardCommand(int id, std::function<qtmfc::View*()> target)
{
    addCommandHandler(id, [target, id] {
        if (qtmfc::View* view = target())
            if (const Handler* handler = view->commandHandler(id))
                (*handler)();
    });
    addUpdateHandler(id, [target, id](qtmfc::CommandUI& ui) {
        qtmfc::View* view = target();
        // A command nobody can run is greyed out. A view that has a handler but no update handler
        // leaves the state as the router set it.
        if (!view || !view->commandHandler(id)) {
            ui.enabled = false;
            return;
        }
        if (const UpdateHandler* update = view->updateHandler(id))
            (*update)(ui);
    });
}

void CPackFrame::addToggle(int id, QWidget* widget)
{
    addCommandHandler(id, [this, widget] {
        // isHidden tells whether the bar itself was hidden. isVisible would also be false while
        // the whole frame is hidden, and the toggle would then go the wrong way.
        widget->setVisible(widget->isHidden());
        recalcLayout();
    });
    addUpdateHandler(id, [widget](qtmfc::CommandUI& ui) { ui.checked = !widget->isHidden(); });
}

void CPackFrame::setLettersPaneSize(int size) { lettersSplitter_->setPreferredSize(size); }

void CPackFrame::setDocsPaneSize(int size) { previewSplitter_->setPreferredSize(size); }

void CPackFrame::showOptsPane(bool show) { pane_->setVisible(show); }

void CPackFrame::recalcLayout() { layout()->activate(); }

// Tries the letters view, then the document, then the frame; the first with a handler gets the
// command, and the router is the last resort.
void CPackFrame::runCommand(int id)
{
    // The window's own route first (its letters list, its document, itself): the
    // command runs whether or not the window is the active one.
    for (const qtmfc::CommandTarget* target : {static_cast<qtmfc::CommandTarget*>(view()),
                                               static_cast<qtmfc::CommandTarget*>(document()),
                                               static_cast<qtmfc::CommandTarget*>(this)})
        if (target)
            if (const Handler* handler = target->commandHandler(id)) {
                // The command may close the window and take the target with its handler along, so
                // a copy is run and nothing of the frame is used afterwards.
                const Handler run = *handler;
                run();
                return;
            }
    if (qtmfc::CommandRouter* commands = router())
        commands->execute(id);
}

bool CPackFrame::canCloseFrame()
{
    auto* doc = dynamic_cast<CPackMFCDoc*>(document());
    // A document of another type, or none, does not hold up the closing.
    return !doc || doc->CanCloseFrame(*this);
}

// Adds up the first n columns. The first counts bare, later ones with COLUMN_MARGIN, and hidden
// ones of width 0 not at all: widths 50, 0, 80 with n = 3 give 130 plus one margin. An n beyond
// the last column is cut to the number of columns.
int CPackFrame::lettersWidth(const std::vector<int>& widths, std::size_t n)
{
    if (widths.empty())
        return 0;
    int total = widths[0];
    for (std::size_t column = 1; column < std::min(n, widths.size()); ++column)
        if (widths[column] > 0)
            total += widths[column] + COLUMN_MARGIN;
    return total;
}

void CPackFrame::onLettersBar(bool movedAway)
{
    auto* letters = dynamic_cast<PackLettersViewI*>(view());
    const std::vector<int> widths = letters ? letters->columnWidths() : std::vector<int>();
    const int firstThree = lettersWidth(widths, 3);
    // A bar that was moved from its place goes back to the width of the first three columns.
    if (movedAway) {
        lettersSplitter_->setPreferredSize(firstThree);
        return;
    }
    const int all = lettersWidth(widths, widths.size());
    // Switches between two widths. With 400 for all columns and 250 for three, a preferred size of
    // 250 becomes 400; the next time 400 is no longer greater, so it returns to 250.
    lettersSplitter_->setPreferredSize(all > lettersSplitter_->preferredSize() ? all : firstThree);
}

// Closes a documents pane whose bar was moved, and otherwise opens it at the height its view asks
// for. That height is 0 with fewer than two documents, so the pane then stays closed.
void CPackFrame::onDocumentsBar(bool movedAway)
{
    if (movedAway) {
        previewSplitter_->setPreferredSize(0);
        return;
    }
    auto* docs = dynamic_cast<PackDocsViewI*>(docsView_.data());
    previewSplitter_->setPreferredSize(docs ? docs->wantedHeight() : 0);
}

void CPackFrame::resizeEvent(QResizeEvent* event)
{
    // A window shrunk to nothing (minimised in its tab group) changes no pane sizes.
    if (event->size().width() == 0)
        return;
    ChildFrame::resizeEvent(event);
    // The preferred size is set again for the new height, but only when it fits; in a frame too
    // low for it the splitter is left alone.
    if (created_ && previewSplitter_->preferredSize() < previewSplitter_->height())
        previewSplitter_->setPreferredSize(previewSplitter_->preferredSize());
}

QString CPackFrame::statusText(int pane) const
{
    return pane >= 0 && pane < static_cast<int>(statusPanes_.size()) ? statusPanes_[pane]->text() : QString();
}

void CPackFrame::refreshStatus()
{
    auto* doc = dynamic_cast<CPackMFCDoc*>(document());
    const CVLJob* job = doc ? doc->job().get() : nullptr;
    if (!job) {
        for (QLabel* label : statusPanes_)
            label->clear();
        // Forgetting the icon id makes the next mailing load its icon even if it has the same
        // status as the last one.
        statusIcon_ = 0;
        statusIconLabel_->clear();
        return;
    }
    const PackStatusTexts::StatusPane status = PackStatusTexts::statusPane(job->status);
    statusPanes_[0]->setText(status.text);
    // Refreshes come often, so the picture is read only when the status asks for a different one.
    // An id of 0 or a missing file clears the icon.
    if (status.iconId != statusIcon_) {
        statusIcon_ = status.iconId;
        const QString path = QStringLiteral(":/packstatus/%1.png").arg(statusIcon_);
        statusIconLabel_->setPixmap(statusIcon_ && QFile::exists(path)
                                        ? QIcon(path).pixmap(STATUS_ICON_SIZE, STATUS_ICON_SIZE)
                                        : QPixmap());
    }
    statusPanes_[1]->setText(PackStatusTexts::countsPane(job->getLetterCount(), job->totalPageCount(false, false)));
    // Without a page view, or while it shows no page, the third pane is emptied so that no stale
    // page number remains.
    auto* page = dynamic_cast<PackPageViewI*>(pageView_.data());
    const std::optional<PackPageViewI::ShownPage> shown = page ? page->shownPage() : std::nullopt;
    statusPanes_[2]->setText(shown ? PackStatusTexts::pagePane(shown->index, shown->leadingExtraPage,
                                                               shown->sectionPages)
                                   : QString());
}
