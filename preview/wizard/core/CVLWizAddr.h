#pragma once

#include "preview/qtmfc/PropertyPage.h"
#include "preview/wizard/core/AddrPageGeometry.h"

#include <cstddef>
#include <memory>
#include <string>

class AddrPageLoader;
class CVLJob;
class CVLPage;
class QLabel;
class QPainter;
class QScrollBar;

namespace Cfg {
class ExtractZone;
}
namespace Ipc {
class SvcProxy;
}

// The wizard's address page (dialog 641): the first page of the mailing's letters, fitted
// to the picture's width, on which the user marks each extraction zone of the mailing's
// document preset in turn: a click marks the zone's most probable point, a drag its
// rectangle, in page units. Next stores the mark and shows the page again for the next
// zone; after the last one the sheet's order goes on. Back walks the zones back without
// storing, and from the first zone leaves for the start page.
//
// The page's data is loaded over the page-data connection by an AddrPageLoader, which
// the page lets go before dropping it or going itself. Marks made before the page was
// drawn are ignored: they cannot be converted.
class CVLWizAddr : public qtmfc::PropertyPage {
    Q_OBJECT
public:
    static constexpr int DIALOG_ID = 641;
    static constexpr int PICTURE_ID = 1011;
    static constexpr int SCROLL_ID = 1061;
    static constexpr int INSTRUCTION_ID = 1214;
    static constexpr int PIN_ICON = 193;
    static constexpr int SCROLL_STEP = 20;
    static constexpr const char* INSTRUCTION = "Click or drag the cursor to mark the text extraction area";
    static constexpr const char* INSTRUCTION_FOR = "Click or drag the cursor to mark the area for ";
    static constexpr const char* TOOL_TIP =
        "Click on the text to extract or click and drag the cursor to draw a blue box around it.";
    static constexpr const char* LOAD_FAILED_BOX = "Failed to get page data from the database";

    CVLWizAddr();
    ~CVLWizAddr() override;

    void onInitDialog() override;
    int onSetActive() override;
    int onWizardNext() override;
    int onWizardBack() override;
    bool onWizardFinish() override;

    // The page-data connection of the loader (Proxies' unless set; tests).
    void setPageDataProxy(Ipc::SvcProxy* proxy) { proxy_ = proxy; }

    // The mark in page units (empty: a point at its left and top).
    const addrpage::IntRect& markedRect() const noexcept { return marked_; }
    const std::string& currentZone() const noexcept { return zoneName_; }
    // Of the last drawing; 0 before.
    double scale() const noexcept { return scale_; }
    const addrpage::IntRect& pageArea() const noexcept { return pageArea_; }
    int scrollPosition() const noexcept { return scroll_; }
    bool loaderPending() const noexcept { return loader_ != nullptr; }

protected:
    void customEvent(QEvent* event) override;

private:
    class Picture;

    CVLJob* mailing() const;
    // The zone of that name and its index, or null.
    Cfg::ExtractZone* findZone(const std::string& name, std::size_t* index = nullptr) const;
    void enableOnlyBack();
    void requestPageData();
    void letGoOfLoader();
    void paintPicture(QPainter& painter);
    void onTracked(const addrpage::IntRect& pixels);
    void onScrollAction(int action);
    addrpage::Dpi dpi() const;

    addrpage::IntRect marked_;
    std::shared_ptr<AddrPageLoader> loader_;
    std::shared_ptr<CVLPage> page_;
    std::string pageDocId_;
    addrpage::IntRect pageArea_;
    int horizontalOffset_ = 0;
    int scroll_ = 0;
    double scale_ = 0;
    double pixelsPerHimetric_ = 0;
    std::string zoneName_;
    Picture* picture_ = nullptr;
    QScrollBar* scrollBar_ = nullptr;
    QLabel* instruction_ = nullptr;
    Ipc::SvcProxy* proxy_ = nullptr;
};
