/*
 * Shows one page of the document entry chosen in the sibling list view, moves between pages and
 * entries, and zooms. A change of page or entry goes through showPage, which releases the old page
 * and, when the new one is not loaded, starts a loader for it. The loader reports from its I/O
 * thread through a queued call to onPageMessage, which repaints or asks again; painting itself
 * never requests data. Commands, loading and painting share section_ and pageIndex_, and a null
 * section_ means that nothing is shown and the page and zoom commands are disabled.
 */
#include "preview/mailings/CPackPageView.h"

#include "preview/app/CVLPreviewApp.h"
#include "preview/mailings/CPackFrame.h"
#include "preview/mailings/CPackMFCDoc.h"
#include "preview/mailings/PageGrey.h"
#include "preview/qtmfc/AppBase.h"
#include "preview/qtmfc/Prompts.h"
#include "outside/libVLMeta/model/CVLJob.h"
#include "outside/libVLMeta/model/CVLLetter.h"
#include "outside/libVLMeta/model/CVLPage.h"
#include "outside/libVLMeta/model/CVLSection.h"
#include "outside/libVLMeta/page/PageDrawing.h"
#include "outside/libVLMeta/procs/PageRenderProc.h"
#include "outside/libVLMeta/procs/Proxies.h"
#include "outside/libVLMeta/render_qt/QPainterCanvas.h"
#include "shared/ipc/IpcLog.h"

#include <QAbstractScrollArea>
#include <QImage>
#include <QMetaObject>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <mutex>

using Ipc::detail::logLine;

// The procedure of one page request. Its callbacks run on the page-data connection's
// I/O thread and only post to the view; the view detaches it (clears the pointer under
// the mutex) when it moves on, which silences it.
class CPackPageView::PageLoaderProc : public PageRenderProc {
public:
    PageLoaderProc(CPackPageView& view, std::shared_ptr<CVLJob> job)
        : PageRenderProc(Proxies::inst().dbPrxyPgDta(), std::move(job)), view_(&view)
    {
    }

    // Clearing view_ stops further posts but does not take back a call already queued, so
    // onPageMessage must cope with a message that belongs to an earlier page.
    void detach()
    {
        {
            const std::lock_guard<std::mutex> lock(viewMutex_);
            view_ = nullptr;
        }
        // Runs after the lock is released: viewMutex_ is not recursive, so a callback that came
        // back into errorInTransit from here would otherwise deadlock.
        if (renderState() < FAILED)
            renderFailed(false);
    }

    // Holds the lock through the post, so that detach cannot clear view_ between the test and its
    // use.
    bool errorInTransit(std::shared_ptr<Ipc::CmdI>, const std::string& text) override
    {
        const std::lock_guard<std::mutex> lock(viewMutex_);
        if (view_) {
            logLine(LogPriority::Error, std::string(LOAD_FAILED_LOG) + text);
            post(false);
        }
        return false;
    }

protected:
    // Reports readiness at most once: view_ is cleared after the post, which also keeps a later
    // done() in a failed state from raising an error for a page already announced.
    bool renderPage(const PageRef&) override
    {
        const std::lock_guard<std::mutex> lock(viewMutex_);
        if (view_) {
            post(true);
            view_ = nullptr;
        }
        return true;
    }

    // Turns a failed final state into an ordinary error report; after detach or a delivered page,
    // errorInTransit finds no view and does nothing.
    void done() override
    {
        if (renderState() >= FAILED)
            errorInTransit(nullptr, "Loading or decompression failure");
    }

private:
    // The lock is held. A queued call: it is dropped when the view is gone by then.
    void post(bool ready)
    {
        // The view pointer is copied into the lambda because renderPage clears view_ right after
        // posting, long before the call may run.
        QMetaObject::invokeMethod(view_, [view = view_, ready] { view->onPageMessage(ready); }, Qt::QueuedConnection);
    }

    std::mutex viewMutex_;
    CPackPageView* view_;
};

// The scrolling surface the page is painted on.
class CPackPageView::PageArea : public QAbstractScrollArea {
public:
    explicit PageArea(CPackPageView& owner) : QAbstractScrollArea(&owner), owner_(owner)
    {
        viewport()->setAutoFillBackground(true);
        QPalette face = viewport()->palette();
        face.setColor(QPalette::Window, face.color(QPalette::Button));
        viewport()->setPalette(face);
    }

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override
    {
        QAbstractScrollArea::resizeEvent(event);
        // The layout depends on the viewport's size, so the whole surface is repainted and not
        // just the newly exposed strip.
        viewport()->update();
    }

private:
    // The range is what does not fit: a 1000 pixel wide page area in an 800 pixel viewport scrolls
    // from 0 to 200, and one that fits gives 0 to 0.
    void applyScrollSize(const QSize& size)
    {
        const QSize view = viewport()->size();
        horizontalScrollBar()->setRange(0, std::max(0, size.width() - view.width()));
        verticalScrollBar()->setRange(0, std::max(0, size.height() - view.height()));
        horizontalScrollBar()->setPageStep(view.width());
        verticalScrollBar()->setPageStep(view.height());
    }

    CPackPageView& owner_;
};

CPackPageView::CPackPageView(qtmfc::Document& doc) : qtmfc::View(doc), area_(new PageArea(*this))
{
    setObjectName(QStringLiteral("packPageView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(area_);
    addCommands();
}

// Detaches the loader while the view still exists, so the I/O thread cannot post to a destroyed
// object.
CPackPageView::~CPackPageView() { dropPage(); }

QAbstractScrollArea& CPackPageView::area() { return *area_; }

// Finds the list by interface among the document's views, and returns null when no view implements
// it; callers have to check.
PackDocsViewI* CPackPageView::docsList() const
{
    for (qtmfc::View* view : document().views())
        if (auto* docs = dynamic_cast<PackDocsViewI*>(view))
            return docs;
    return nullptr;
}

// The index is checked on each call, so a section whose page list has become shorter yields null
// and not a stale element.
CVLPage* CPackPageView::currentPage() const
{
    if (!section_ || pageIndex_ >= section_->pages.size())
        return nullptr;
    return section_->pages[pageIndex_].get();
}

// Makes the page at index in the selected entry's section current. Without a document, job or
// section the view is emptied.
void CPackPageView::showPage(std::uint64_t index)
{
    auto* doc = dynamic_cast<CPackMFCDoc*>(&document());
    PackDocsViewI* docs = docsList();
    const LetterSectionInf* entry = docs ? docs->currentEntry() : nullptr;
    if (!doc || !doc->job() || !entry || !entry->sect) {
        dropPage();
        redraw();
        return;
    }
    CVLSection* section = entry->sect;
    // A pending goToLast_ overrides the index and is used up here; an index past the end is
    // clamped too, so 5 in a section of 3 pages becomes 2.
    if (goToLast_ || index >= section->pages.size()) {
        goToLast_ = false;
        index = section->pages.empty() ? 0 : section->pages.size() - 1;
    }
    // Must be read before section_ and pageIndex_ change, since currentPage() depends on both.
    // Showing the same page again keeps its loaded data.
    CVLPage* previous = currentPage();
    CVLPage* next = index < section->pages.size() ? section->pages[index].get() : nullptr;
    if (previous && previous != next && previous->loaded())
        previous->release();
    section_ = section;
    if (section->pages.empty()) {
        logLine(LogPriority::Error, NO_PAGES_TEXT);
        section_ = nullptr;
        return;
    }
    pageIndex_ = index;
    if (!currentPage()->loaded())
        requestCurrentPage();
    redraw();
}

// Needs section_ set and pageIndex_ in range, which both callers ensure. Any earlier request is
// detached first, so only the newest loader can still post.
void CPackPageView::requestCurrentPage()
{
    auto* doc = dynamic_cast<CPackMFCDoc*>(&document());
    PackDocsViewI* docs = docsList();
    const LetterSectionInf* entry = docs ? docs->currentEntry() : nullptr;
    if (!doc || !doc->job() || !entry)
        return;
    newLoader();
    section_->pages[pageIndex_]->requestData(*loader_, entry->docId);
}

void CPackPageView::detachLoader()
{
    if (loader_)
        loader_->detach();
    loader_.reset();
}

// Dereferences the document unchecked; requestCurrentPage has already verified it and its job.
void CPackPageView::newLoader()
{
    detachLoader();
    auto* doc = dynamic_cast<CPackMFCDoc*>(&document());
    loader_ = std::make_shared<PageLoaderProc>(*this, doc->job());
}

// Silences the loader before releasing the page, and clears section_ last because currentPage()
// still needs it.
void CPackPageView::dropPage()
{
    detachLoader();
    if (CVLPage* page = currentPage())
        if (page->loaded())
            page->release();
    section_ = nullptr;
}

std::optional<PackPageViewI::ShownPage> CPackPageView::shownPage() const
{
    if (!section_)
        return std::nullopt;
    return ShownPage{pageIndex_, section_->firstPageExtra, section_->GetPageCount(false, false)};
}

// Colour and page changes show the same index again, which reloads the page if its data is gone. A
// new row starts at page 0, unless goToLast_ sends showPage to the end.
void CPackPageView::onUpdate(qtmfc::View*, int hint, QObject*)
{
    if (hint == CPackMFCDoc::HINT_COLOURS || hint == CPackMFCDoc::HINT_PAGES)
        showPage(pageIndex_);
    else if (hint == CPackMFCDoc::HINT_DOCS_ROW)
        showPage(0);
}

// Runs on the GUI thread. A failure tells the user and closes the document; nothing of the view is
// touched after that, as closing may take the view with it.
void CPackPageView::onPageMessage(bool ready)
{
    if (!ready) {
        qtmfc::Prompt box;
        box.caption = QString::fromLatin1(CVLPreviewApp::APP_NAME);
        box.text = QString::fromLatin1(LOAD_FAILED_BOX);
        box.icon = qtmfc::PromptIcon::Error;
        if (qtmfc::AppBase* app = qtmfc::AppBase::inst())
            app->prompts().show(box, this);
        if (auto* doc = dynamic_cast<CPackMFCDoc*>(&document()))
            doc->OnFileClose();
        return;
    }
    CVLPage* page = currentPage();
    if (!page)
        return;
    // The message does not say which page it was for. If the current one is still unloaded, it is
    // requested again.
    if (page->loaded())
        redraw();
    else
        requestCurrentPage();
}

void CPackPageView::redraw()
{
    area_->viewport()->update();
    if (onShownChanged)
        onShownChanged();
}

// At the last page of a section the answer depends on the list: with index 2 of 3 pages, 3 < 3
// fails and only a following entry allows a step forward.
bool CPackPageView::hasNext() const
{
    PackDocsViewI* docs = docsList();
    return section_ && (pageIndex_ + 1 < section_->pages.size() || (docs && docs->hasNextEntry()));
}

bool CPackPageView::hasPrevious() const
{
    PackDocsViewI* docs = docsList();
    return section_ && (pageIndex_ > 0 || (docs && !docs->isFirstEntry()));
}

void CPackPageView::addCommands()
{
    // Reads section_ unchecked, so it must run only while hasNext() holds, which the update
    // handler below reports.
    addCommandHandler(CPackFrame::ID_NEXT_PAGE, [this] {
        if (pageIndex_ + 1 < section_->pages.size())
            showPage(pageIndex_ + 1);
        else if (PackDocsViewI* docs = docsList())
            docs->selectEntry(1);
    });
    addCommandHandler(CPackFrame::ID_LAST_PAGE, [this] {
        PackDocsViewI* docs = docsList();
        if (docs && docs->hasNextEntry()) {
            // Set before selectEntry, so that the flag is already in place if the row change calls
            // showPage(0) during that call.
            goToLast_ = true;
            docs->selectEntry(PackDocsViewI::LAST);
        } else if (pageIndex_ + 1 < section_->pages.size()) {
            // The index passed next does not matter, as goToLast_ replaces it with the section's
            // last page.
            goToLast_ = true;
            showPage(pageIndex_);
        }
    });
    // Stepping back across an entry boundary lands on the last page of the previous entry, so
    // paging backwards mirrors paging forwards.
    addCommandHandler(CPackFrame::ID_PREV_PAGE, [this] {
        if (pageIndex_ > 0) {
            showPage(pageIndex_ - 1);
        } else if (PackDocsViewI* docs = docsList(); docs && !docs->isFirstEntry()) {
            goToLast_ = true;
            docs->selectEntry(-1);
        }
    });
    addCommandHandler(CPackFrame::ID_FIRST_PAGE, [this] {
        PackDocsViewI* docs = docsList();
        if (docs && !docs->isFirstEntry())
            docs->selectEntry(PackDocsViewI::FIRST);
        else if (pageIndex_ > 0)
            showPage(0);
    });
    for (int id : {CPackFrame::ID_NEXT_PAGE, CPackFrame::ID_LAST_PAGE})
        addUpdateHandler(id, [this](qtmfc::CommandUI& ui) { ui.enabled = hasNext(); });
    for (int id : {CPackFrame::ID_PREV_PAGE, CPackFrame::ID_FIRST_PAGE})
        addUpdateHandler(id, [this](qtmfc::CommandUI& ui) { ui.enabled = hasPrevious(); });

    // Registers a zoom command with its state. The functions are captured by copy because the
    // handlers outlive this local helper; an empty checked value marks a command without a check
    // state.
    const auto zoomCommand = [this](int id, std::function<void()> act, std::function<bool()> enabled,
                                    std::function<std::optional<bool>()> checked) {
        addCommandHandler(id, [this, act] {
            act();
            redraw();
        });
        addUpdateHandler(id, [this, enabled, checked](qtmfc::CommandUI& ui) {
            ui.enabled = section_ && enabled();
            ui.checked = checked();
        });
    };
    const auto none = [] { return std::optional<bool>(); };
    zoomCommand(CPackFrame::ID_ZOOM_IN, [this] { zoom_.zoomIn(); }, [this] { return zoom_.canZoomIn(); }, none);
    zoomCommand(CPackFrame::ID_ZOOM_OUT, [this] { zoom_.zoomOut(); }, [this] { return zoom_.canZoomOut(); }, none);
    zoomCommand(
        CPackFrame::ID_ACTUAL_SIZE, [this] { zoom_.actualSize(); }, [this] { return zoom_.canActualSize(); },
        [this] { return std::optional<bool>(zoom_.isActualSize()); });
    for (const auto& [id, mode] : {std::pair{CPackFrame::ID_FIT_WINDOW, int(PageZoom::FIT_WINDOW)},
                                   std::pair{CPackFrame::ID_FIT_HEIGHT, int(PageZoom::FIT_HEIGHT)},
                                   std::pair{CPackFrame::ID_FIT_WIDTH, int(PageZoom::FIT_WIDTH)}})
        zoomCommand(
            id, [this, mode] { zoom_.setFitMode(mode); }, [this, mode] { return zoom_.fitMode() != mode; },
            [this, mode] { return std::optional<bool>(zoom_.fitMode() == mode); });
}

// Renders only the given part of the page, in page pixels, into an image of that size. On false
// the caller paints the error text instead.
bool CPackPageView::drawPagePart(const QRect& update, const PageZoom::Layout& layout, QImage& into) const
{
    into = QImage(update.size(), QImage::Format_RGB32);
    into.fill(Qt::white);
    CVLPage* page = currentPage();
    auto* doc = dynamic_cast<CPackMFCDoc*>(&document());
    PackDocsViewI* docs = docsList();
    const LetterSectionInf* entry = docs ? docs->currentEntry() : nullptr;
    if (!page || !doc || !doc->job() || !entry)
        return false;
    bool drawn = false;
    {
        QPainter painter(&into);
        painter.setRenderHint(QPainter::Antialiasing);
        // Moves the part's corner to the image's origin: for an update at (100, 50), page pixel
        // (100, 50) lands on (0, 0). The target stays the full page, so the scale does not depend
        // on the part.
        painter.translate(-update.topLeft());
        vlmeta::QPainterCanvas canvas(painter);
        const vlmeta::RectD target{0, 0, double(layout.pageSize.width()), double(layout.pageSize.height())};
        drawn = vlmeta::drawPage(*doc->job(), entry->docId, *page, canvas, target);
    }
    // The painter's scope has ended by now, so the image's pixels can be changed without a painter
    // active on it.
    if (drawn && !page->colour)
        greyPage(into);
    return drawn;
}

void CPackPageView::PageArea::paintEvent(QPaintEvent* event)
{
    CVLPage* page = owner_.currentPage();
    if (!owner_.section_ || !page)
        return;
    // Nothing is drawn until the data arrives; onPageMessage then triggers the repaint.
    if (!page->loaded()) {
        if (g_LogVerbose)
            logLine(LogPriority::Trace, "Page view page data not loaded");
        return;
    }
    CVLPage::Rect bounds;
    PageZoom::Layout layout;
    const qreal dpiX = logicalDpiX();
    const qreal dpiY = logicalDpiY();
    // A QRect built from two points includes both corners, hence the - 1: bounds from 0 to 612
    // give points 0 and 611 and a width of 612.
    if (page->bounds(bounds))
        layout = owner_.zoom_.layout(QRect(QPoint(int(bounds.left), int(bounds.top)),
                                           QPoint(int(bounds.right) - 1, int(bounds.bottom) - 1)),
                                     viewport()->size(), dpiX, dpiY);
    // Must come before the origin is computed, because setting a range clamps the scroll bar
    // values read there.
    applyScrollSize(layout.scrollSize);
    if (layout.pageSize.isEmpty())
        return;
    QPainter painter(viewport());
    // Where the page's top left corner falls in the viewport: an offset of 10 scrolled by 50 gives
    // -40, so page pixel 40 is at the left border.
    const QPoint origin = layout.offset - QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
    const QRect pageArea(QPoint(0, 0), layout.pageSize);
    // The update rectangle in page pixels, cut to the page.
    const QRect update = event->rect().translated(-origin).intersected(pageArea);
    if (!update.isEmpty()) {
        QImage part;
        if (owner_.drawPagePart(update, layout, part)) {
            painter.drawImage(update.topLeft() + origin, part);
        } else {
            painter.fillRect(update.translated(origin), Qt::white);
            painter.setPen(QColor(255, 0, 0));
            painter.drawText(update.translated(origin), Qt::AlignCenter, QString::fromLatin1(DRAW_ERROR_TEXT));
        }
    }
    // The raised-and-sunk edge around the page.
    const QRect edge = pageArea.translated(origin).adjusted(-2, -2, 1, 1);
    // drawRect with a one pixel pen covers one pixel more than the rectangle's size. For a page on
    // pixels 0 to 99 the light frame falls on -2 and 101 and the dark one on -1 and 100, so
    // neither covers the page.
    painter.setPen(palette().color(QPalette::Light));
    painter.drawRect(edge);
    painter.setPen(palette().color(QPalette::Dark));
    painter.drawRect(edge.adjusted(1, 1, -1, -1));
}

// Shift leaves the event to the parent, and Ctrl zooms through the registered commands, so the
// wheel obeys the same limits as they do. At a zoom limit the event is still accepted, which keeps
// it from scrolling.
void CPackPageView::PageArea::wheelEvent(QWheelEvent* event)
{
    if (event->modifiers() & Qt::ShiftModifier) {
        event->ignore();
        return;
    }
    if (event->modifiers() & Qt::ControlModifier) {
        const int id = event->angleDelta().y() < 0 ? CPackFrame::ID_ZOOM_OUT : CPackFrame::ID_ZOOM_IN;
        qtmfc::CommandUI ui;
        if (const auto* update = owner_.updateHandler(id))
            (*update)(ui);
        if (ui.enabled)
            (*owner_.commandHandler(id))();
        event->accept();
        return;
    }
    QAbstractScrollArea::wheelEvent(event);
}
