/*
 * Runs one print job by keeping a QPainter active on a QPrinter. Both factories return a target
 * even when the job fails to begin; open_ holds that result and gates newPage() and end(), so
 * isOpen() is how a failure shows.
 */
#include "outside/libVLMeta/render_qt/PrintTarget.h"

#include <QPageLayout>
#include <QPrinterInfo>

namespace vlmeta {

std::unique_ptr<PrintTarget> PrintTarget::printer(const QString& name)
{
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    // Only a printer the system knows: an unknown name would silently pick another one.
    const QPrinterInfo info = QPrinterInfo::printerInfo(name);
    // The constructor is private, so make_unique cannot reach it.
    std::unique_ptr<PrintTarget> target(new PrintTarget(std::move(printer)));
    if (!info.isNull()) {
        target->printer_->setPrinterName(name);
        if (target->printer_->isValid())
            target->begin();
    }
    return target;
}

std::unique_ptr<PrintTarget> PrintTarget::pdfFile(const QString& path, const QPageSize& size)
{
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(path);
    // With zero margins the printable area is the whole sheet.
    printer->setPageLayout(QPageLayout(size, QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
    std::unique_ptr<PrintTarget> target(new PrintTarget(std::move(printer)));
    target->begin();
    return target;
}

PrintTarget::PrintTarget(std::unique_ptr<QPrinter> printer) : printer_(std::move(printer)) {}

PrintTarget::~PrintTarget()
{
    end();
}

void PrintTarget::begin()
{
    open_ = painter_.begin(printer_.get());
}

bool PrintTarget::newPage()
{
    if (!open_)
        return false;
    // QPrinter starts the first sheet with the job.
    if (!pageStarted_) {
        // Three pages make only two calls to the printer's newPage(); one for the first page would
        // leave a blank sheet in front.
        pageStarted_ = true;
        return true;
    }
    return printer_->newPage();
}

QRectF PrintTarget::printableRect() const
{
    // The painter's origin is the printable area's corner.
    return QRectF(QPointF(0, 0), printer_->pageRect(QPrinter::DevicePixel).size());
}

int PrintTarget::resolution() const
{
    return printer_->resolution();
}

bool PrintTarget::end()
{
    if (!open_)
        return false;
    // Once cleared, the destructor's end() after an explicit one does nothing.
    open_ = false;
    return painter_.end();
}

} // namespace vlmeta
