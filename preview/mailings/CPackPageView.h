#pragma once

#include "preview/mailings/PackFrameI.h"
#include "preview/mailings/PageZoom.h"
#include "preview/qtmfc/View.h"

#include <cstdint>
#include <memory>

class CVLSection;
class CVLPage;
class QAbstractScrollArea;

// The preview of one page of the section the documents list has current: fitted to the
// window or zoomed, black-and-white pages in grey. A page's data comes from the
// database's page-data connection through a loader and is held only while it is shown.
class CPackPageView : public qtmfc::View, public PackPageViewI {
    Q_OBJECT
public:
    class PageLoaderProc;
    class PageArea;

    static constexpr const char* NO_PAGES_TEXT = "Trying to display section with no pages?!";
    static constexpr const char* LOAD_FAILED_LOG = "Page view failed to load page data. ";
    static constexpr const char* LOAD_FAILED_BOX = "Failed to get page data from the database";
    static constexpr const char* DRAW_ERROR_TEXT = "DRAW ERROR";

    explicit CPackPageView(qtmfc::Document& doc);
    ~CPackPageView() override;

    // Shows page index of the documents list's current section (its last page when the
    // index is beyond it or a step backwards asked for the last).
    void showPage(std::uint64_t index);
    void dropPage() override;
    std::optional<ShownPage> shownPage() const override;
    void onUpdate(qtmfc::View* sender, int hint, QObject* object) override;

    const CVLSection* section() const noexcept { return section_; }
    std::uint64_t pageIndex() const noexcept { return pageIndex_; }
    const PageZoom& zoom() const noexcept { return zoom_; }
    QAbstractScrollArea& area();
    // The page's data arrived (true) or could not be had (false); the loader's message.
    void onPageMessage(bool ready);

    // Draws the part `update` of the laid-out page (page pixels) into an image of its
    // size; false when the page could not be drawn.
    bool drawPagePart(const QRect& update, const PageZoom::Layout& layout, class QImage& into) const;

private:
    friend class PageArea;

    CVLPage* currentPage() const;
    PackDocsViewI* docsList() const;
    void newLoader();
    void detachLoader();
    void requestCurrentPage();
    void addCommands();
    bool hasNext() const;
    bool hasPrevious() const;
    void redraw();

    PageArea* area_;
    CVLSection* section_ = nullptr;
    std::uint64_t pageIndex_ = 0;
    bool goToLast_ = false;
    PageZoom zoom_;
    std::shared_ptr<PageLoaderProc> loader_;
};
