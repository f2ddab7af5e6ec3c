/*
 * Lets the user mark extraction zones on a drawn page and writes each mark into the job's preset.
 * onInitDialog picks the first zone, onSetActive reads its stored mark and finds the page to show,
 * and Next and Back change zoneName_ and answer DIALOG_ID to show this page again for the
 * neighbouring zone. Page data comes in as an event from the loader, after which painting computes
 * the scale that onTracked needs to turn pixels into page units. Activation, painting, tracking
 * and Next all share marked_.
 */
#include "preview/wizard/core/CVLWizAddr.h"

#include "outside/libVLMeta/model/CVLDocument.h"
#include "outside/libVLMeta/model/CVLJob.h"
#include "outside/libVLMeta/model/CVLPage.h"
#include "outside/libVLMeta/model/CVLSection.h"
#include "outside/libVLMeta/page/PageDrawing.h"
#include "outside/libVLMeta/procs/Proxies.h"
#include "outside/libVLMeta/render_qt/QPainterCanvas.h"
#include "preview/config/PngResource.h"
#include "preview/qtmfc/AppBase.h"
#include "preview/qtmfc/PropertySheet.h"
#include "preview/shell/StringConv.h"
#include "preview/wizard/core/AddrPageLoader.h"
#include "preview/wizard/core/CWizSheetBase.h"
#include "servicelib/cfg/ExtractZone.h"
#include "shared/ipc/IpcLog.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QRubberBand>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

constexpr int PIN_SIZE = 24;
// The pixel of the pin image that falls on the marked point: for a point drawn at (100, 50) the
// image's top left corner goes to (88, 28).
constexpr int PIN_TIP_X = 12;
constexpr int PIN_TIP_Y = 22;
const QColor MARK_COLOUR(18, 180, 234);
constexpr int TOOL_TIP_SHOWN_MS = 20000;
constexpr int TOOL_TIP_WIDTH = 300;

} // namespace

// The picture control: draws through the page and tracks the rubber band of a mark.
class CVLWizAddr::Picture : public QWidget {
public:
    explicit Picture(CVLWizAddr& page) : QWidget(&page), page_(page)
    {
        setObjectName(QString::number(PICTURE_ID));
        setCursor(Qt::CrossCursor);
        setMinimumSize(360, 420);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        page_.paintPicture(painter);
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton) {
            QWidget::mousePressEvent(event);
            return;
        }
        origin_ = event->position().toPoint();
        if (!band_)
            band_ = new QRubberBand(QRubberBand::Rectangle, this);
        band_->setGeometry(QRect(origin_, QSize()));
        band_->show();
        tracking_ = true;
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        // A drag up or to the left gives a rectangle of negative width or height, so it is
        // normalized for the band. band_ is set whenever tracking_ is true, since the press
        // creates it first.
        if (tracking_)
            band_->setGeometry(QRect(origin_, event->position().toPoint()).normalized());
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (!tracking_ || event->button() != Qt::LeftButton)
            return;
        tracking_ = false;
        band_->hide();
        const QPoint end = event->position().toPoint();
        // The corners go on in drag order, so left may be greater than right; a click without
        // movement gives two equal corners.
        page_.onTracked({origin_.x(), origin_.y(), end.x(), end.y()});
    }

private:
    CVLWizAddr& page_;
    QRubberBand* band_ = nullptr;
    QPoint origin_;
    bool tracking_ = false;
};

CVLWizAddr::CVLWizAddr() : qtmfc::PropertyPage(DIALOG_ID, QStringLiteral("Address Capture"))
{
    picture_ = new Picture(*this);
    scrollBar_ = new QScrollBar(Qt::Vertical, this);
    scrollBar_->setObjectName(QString::number(SCROLL_ID));
    scrollBar_->setSingleStep(SCROLL_STEP);
    scrollBar_->setRange(0, 0);
    instruction_ = new QLabel(QString::fromLatin1(INSTRUCTION), this);
    instruction_->setObjectName(QString::number(INSTRUCTION_ID));
    instruction_->setAlignment(Qt::AlignCenter);
    connect(scrollBar_, &QScrollBar::actionTriggered, this, &CVLWizAddr::onScrollAction);
    // The one place that changes scroll_, which painting and the conversion of marks both read.
    connect(scrollBar_, &QScrollBar::valueChanged, this, [this](int value) {
        if (value == scroll_)
            return;
        scroll_ = value;
        picture_->update();
    });

    auto* pictureRow = new QHBoxLayout;
    pictureRow->addWidget(picture_, 1);
    pictureRow->addWidget(scrollBar_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(pictureRow, 1);
    layout->addWidget(instruction_);
}

CVLWizAddr::~CVLWizAddr()
{
    // Comes first, so that a reply arriving on the connection's thread can no longer post to this
    // page while it is being destroyed.
    letGoOfLoader();
    page_.reset();
}

// Null when the page is on no wizard sheet, or on one whose mailing has not been chosen yet.
CVLJob* CVLWizAddr::mailing() const
{
    CWizSheetBase* sheet = CWizSheetBase::of(*this);
    return sheet ? sheet->job().get() : nullptr;
}

// The result points into the preset's own zones, so setting a value through it changes the
// mailing. Of several zones with the same name the first is found, and index is left untouched
// when there is none.
Cfg::ExtractZone* CVLWizAddr::findZone(const std::string& name, std::size_t* index) const
{
    CVLJob* job = mailing();
    if (!job)
        return nullptr;
    Cfg::ExtractZones& zones = job->extractPreset().zones();
    for (std::size_t i = 0; i < zones.size(); ++i) {
        if (zones[i].name() == name) {
            if (index)
                *index = i;
            return &zones[i];
        }
    }
    return nullptr;
}

void CVLWizAddr::enableOnlyBack()
{
    if (qtmfc::PropertySheet* owner = sheet())
        owner->setWizardButtons(qtmfc::PropertySheet::PSWIZB_BACK);
}

void CVLWizAddr::onInitDialog()
{
    marked_ = {};
    CVLJob* job = mailing();
    if (!job)
        return;
    const Cfg::ExtractZones& zones = job->extractPreset().zones();
    // With no zones, findZone finds nothing in onSetActive either, which then leaves only Back
    // enabled.
    if (zones.empty()) {
        Ipc::detail::logLine(LogPriority::Error, "Wizard trying to extract from pack ", job->id,
                             " with no extraction zones");
        return;
    }
    zoneName_ = zones.front().name();
    horizontalOffset_ = 0;
    // Rich text, so that the tip wraps at its maximum width.
    picture_->setToolTip(QStringLiteral("<table width=\"%1\"><tr><td>%2</td></tr></table>")
                             .arg(TOOL_TIP_WIDTH)
                             .arg(QString::fromLatin1(TOOL_TIP)));
    picture_->setToolTipDuration(TOOL_TIP_SHOWN_MS);
}

int CVLWizAddr::onSetActive()
{
    CVLJob* job = mailing();
    const Cfg::ExtractZone* zone = findZone(zoneName_);
    if (!job || !zone) {
        Ipc::detail::logLine(LogPriority::Error, "Wizard for address failed to find the zone ", zoneName_, " in ",
                             job ? job->id : std::string());
        enableOnlyBack();
        return DEFAULT;
    }
    // A stored rectangle takes precedence over the probable point. A point such as (500, 700) is
    // held as {500, 700, 500, 700}, the form that painting and Next recognise by marked_.empty().
    if (const Cfg::Rect& location = zone->location(); !location.isZeroes()) {
        marked_ = {location.left, location.top, location.right, location.bottom};
    } else {
        const Cfg::Point point = zone->mostProbablePoint();
        marked_ = {point.x, point.y, point.x, point.y};
    }
    if (job->extractPreset().zones().size() > 1)
        instruction_->setText(QString::fromLatin1(INSTRUCTION_FOR) + fromUtf8(zoneName_));

    page_.reset();
    pageDocId_.clear();
    // Takes the front page of the first section that has pages; the !page_ condition ends the
    // search. The document's id is kept with it, as loading and drawing need both.
    if (CVLDocument* doc = job->nextLttrDoc(nullptr); doc && !doc->empty()) {
        for (std::size_t s = 0; s < doc->sectionCount() && !page_; ++s) {
            if (!doc->sect(s)->pages.empty()) {
                page_ = doc->sect(s)->pages.front();
                pageDocId_ = doc->id;
            }
        }
    }
    if (!page_) {
        Ipc::detail::logLine(LogPriority::Error, "Wizard for address could not find first page in ", job->id);
        enableOnlyBack();
        return DEFAULT;
    }
    // A loader_ still set is a request from an earlier activation whose event is yet to come, so
    // no second one is started; customEvent then looks at page_ as it is at that moment.
    if (!page_->loaded() && !loader_)
        requestPageData();
    if (qtmfc::PropertySheet* owner = sheet())
        owner->setWizardButtons(qtmfc::PropertySheet::PSWIZB_BACK | qtmfc::PropertySheet::PSWIZB_NEXT);
    picture_->update();
    return DEFAULT;
}

void CVLWizAddr::requestPageData()
{
    CVLJob* job = mailing();
    if (!job || !page_)
        return;
    // Not null here: mailing() found its job through the same sheet.
    CWizSheetBase* sheet = CWizSheetBase::of(*this);
    Ipc::SvcProxy& proxy = proxy_ ? *proxy_ : Proxies::inst().dbPrxyPgDta();
    loader_ = std::make_shared<AddrPageLoader>(proxy, sheet->job(), this);
    loader_->load(page_, pageDocId_);
}

void CVLWizAddr::letGoOfLoader()
{
    if (loader_) {
        loader_->letGo();
        loader_.reset();
    }
}

void CVLWizAddr::customEvent(QEvent* event)
{
    if (event->type() != AddrPageLoader::PageDataEvent::eventType())
        return;
    const auto& data = static_cast<const AddrPageLoader::PageDataEvent&>(*event);
    // An event already queued when its loader was let go still arrives, and is dropped here. The
    // pointer is only compared, as the loader behind it may no longer exist.
    if (!loader_ || data.loader != loader_.get())
        return;
    // Done before the outcome is handled, so that a second event from the same loader is ignored
    // and requestPageData can set a new one. The ready flag is read from the event, so it outlasts
    // the loader.
    letGoOfLoader();
    if (!data.ready) {
        if (qtmfc::AppBase* app = qtmfc::AppBase::inst()) {
            qtmfc::Prompt box;
            box.caption = QCoreApplication::applicationName();
            box.text = QString::fromLatin1(LOAD_FAILED_BOX);
            box.icon = qtmfc::PromptIcon::Error;
            app->prompts().show(box, this);
        }
        enableOnlyBack();
        return;
    }
    // The data may have been for a page that onSetActive has since replaced; the current page is
    // then requested in its turn.
    if (page_ && page_->loaded())
        picture_->repaint();
    else
        requestPageData();
}

// Painting and onTracked must use the same resolution, or a mark would not land where the user
// drew it.
addrpage::Dpi CVLWizAddr::dpi() const
{
    return {static_cast<double>(picture_->logicalDpiX()), static_cast<double>(picture_->logicalDpiY())};
}

void CVLWizAddr::paintPicture(QPainter& painter)
{
    CVLJob* job = mailing();
    if (!job || !page_ || !page_->loaded())
        return;
    painter.fillRect(picture_->rect(), picture_->palette().color(QPalette::Button));
    CVLPage::Rect bounds;
    const std::optional<addrpage::Fit> fit =
        page_->bounds(bounds) ? addrpage::fitToWidth(bounds.right - bounds.left, bounds.bottom - bounds.top,
                                                     picture_->width(), dpi())
                              : std::nullopt;
    if (!fit) {
        Ipc::detail::logLine(LogPriority::Error, "Wizard failed to get the bounding box for drawing the page");
        return;
    }
    // Kept beyond this paint because onTracked converts pixels with the scale of the last drawing.
    scale_ = fit->scale;
    pixelsPerHimetric_ = fit->pixelsPerHimetric;
    pageArea_ = fit->pageArea;

    // Everything drawn from here on uses page pixels: with scroll_ at 60, row 60 of the page
    // appears in the top row of the picture.
    painter.translate(horizontalOffset_, -scroll_);
    const QRect area(0, 0, pageArea_.right, pageArea_.bottom);
    painter.fillRect(area, Qt::white);
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(Qt::NoBrush);
    // A one pixel pen draws one column and one row beyond the rectangle's size, hence the
    // reduction: a page of 600 by 800 gets its frame in columns 0 and 599 and rows 0 and 799.
    painter.drawRect(area.adjusted(0, 0, -1, -1));
    // A shadow along the right edge. Both corners are inclusive, so with a page of 600 by 800 and
    // its top at 0 it fills columns 600 and 601, rows 2 to 799.
    painter.fillRect(QRect(QPoint(pageArea_.right, pageArea_.top + 2), QPoint(pageArea_.right + 1, pageArea_.bottom - 1)),
                     Qt::black);

    // The page drawing may change the pen, brush or transform; restoring them keeps the mark below
    // in the same scrolled coordinates.
    painter.save();
    vlmeta::QPainterCanvas canvas(painter);
    vlmeta::drawPage(*job, pageDocId_, *page_, canvas,
                     vlmeta::RectD{0, 0, static_cast<double>(pageArea_.right), static_cast<double>(pageArea_.bottom)});
    painter.restore();

    if (marked_.empty()) {
        // Loaded at the first point mark and kept for later paints. If the image cannot be loaded,
        // the point is simply not shown.
        static const std::optional<QImage> pin = vlconfig::LoadPngResourceImage(PIN_ICON);
        if (pin) {
            const int x = fit->toPixels(marked_.left);
            const int y = fit->toPixels(marked_.top);
            painter.drawImage(QRect(x - PIN_TIP_X, y - PIN_TIP_Y, PIN_SIZE, PIN_SIZE), *pin);
        }
    } else {
        const addrpage::IntRect r = fit->toPixels(marked_);
        painter.setPen(QPen(MARK_COLOUR, 1));
        painter.setBrush(Qt::NoBrush);
        // The inclusive corner and the pen's extra pixel cancel out: with left 100 and right 200
        // the rectangle is 100 wide and its outline falls on columns 100 and 200.
        painter.drawRect(QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1)));
    }

    const int visible = picture_->height();
    // Range and value are set from inside a paint. With signals on, a changed value would run the
    // valueChanged handler, which alters scroll_ and asks for another paint.
    const QSignalBlocker quiet(scrollBar_);
    // A page 1400 pixels high in a picture of 420 can scroll from 0 to 980; a page that fits
    // leaves the range at 0 to 0.
    scrollBar_->setRange(0, std::max(0, pageArea_.bottom - visible));
    scrollBar_->setPageStep(visible);
    scrollBar_->setValue(scroll_);
}

void CVLWizAddr::onTracked(const addrpage::IntRect& pixels)
{
    const std::optional<addrpage::IntRect> mark =
        addrpage::markFromPixels(pixels, horizontalOffset_, scroll_, scale_, dpi());
    // Pixels that give no mark leave the previous one in place.
    if (!mark)
        return;
    marked_ = *mark;
    picture_->update();
}

// Qt emits actionTriggered after moving the slider position but before the value follows. Setting
// the position back to scroll_ therefore cancels the step, and no valueChanged comes of it.
void CVLWizAddr::onScrollAction(int action)
{
    // Pages do not move the picture; every other action moves it as the bar does.
    if (action == QAbstractSlider::SliderPageStepAdd || action == QAbstractSlider::SliderPageStepSub)
        scrollBar_->setSliderPosition(scroll_);
}

int CVLWizAddr::onWizardNext()
{
    std::size_t index = 0;
    Cfg::ExtractZone* zone = findZone(zoneName_, &index);
    if (!zone) {
        Ipc::detail::logLine(LogPriority::Error, "Wizard for address OnNext failed to find the zone ", zoneName_);
        enableOnlyBack();
        return STAY;
    }
    // If the user has marked nothing new, this writes back the coordinates that onSetActive read
    // from the zone.
    if (marked_.empty())
        zone->setMostProbablePoint(Cfg::Point(marked_.left, marked_.top));
    else
        zone->setLocation(Cfg::Rect(marked_.left, marked_.top, marked_.right, marked_.bottom));
    const Cfg::ExtractZones& zones = mailing()->extractPreset().zones();
    // With three zones, indexes 0 and 1 move to the next name and show this page again, while
    // index 2 falls through to the sheet's next page.
    if (index + 1 < zones.size()) {
        zoneName_ = zones[index + 1].name();
        return DIALOG_ID;
    }
    CWizSheetBase* owner = CWizSheetBase::of(*this);
    return owner ? owner->goOn(owner->pageAfterZones()) : STAY;
}

int CVLWizAddr::onWizardBack()
{
    std::size_t index = 0;
    if (!findZone(zoneName_, &index)) {
        Ipc::detail::logLine(LogPriority::Error, "Wizard for address OnBack failed to find the zone ", zoneName_);
        return DEFAULT;
    }
    // The first zone has no predecessor, and index is unsigned, so index - 1 below would wrap
    // round at 0.
    if (index == 0)
        return DEFAULT;
    zoneName_ = mailing()->extractPreset().zones()[index - 1].name();
    return DIALOG_ID;
}

bool CVLWizAddr::onWizardFinish()
{
    // No reply is wanted once the wizard finishes, and one still under way must not reach the
    // page.
    letGoOfLoader();
    CWizSheetBase* owner = CWizSheetBase::of(*this);
    return owner && owner->onFinish();
}
