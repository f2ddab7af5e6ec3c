#pragma once

#include <QPainter>
#include <QPrinter>
#include <QRectF>
#include <QString>

#include <memory>

namespace vlmeta {

// Where printed pages go: a printer by name, or a PDF file. The document begins when the
// target is made; pages are added one by one and the document ends with end() (or when
// the target goes away).
class PrintTarget {
public:
    // The system's printer of that name; not open when there is none or it cannot begin a job.
    static std::unique_ptr<PrintTarget> printer(const QString& name);
    // A PDF file at `path` on sheets of `size`; not open when the file cannot be written.
    static std::unique_ptr<PrintTarget> pdfFile(const QString& path, const QPageSize& size = QPageSize(QPageSize::A4));

    ~PrintTarget();
    PrintTarget(const PrintTarget&) = delete;
    PrintTarget& operator=(const PrintTarget&) = delete;

    // The job began and has not ended.
    bool isOpen() const noexcept { return open_; }
    // Starts a sheet (the first one is started by the job itself). False when the target is
    // not open or the printer refuses a new sheet.
    bool newPage();
    // The painter of the current sheet, in device pixels of the printer.
    QPainter& painter() { return painter_; }
    // The printable area of a sheet, in the painter's pixels, and the printer's resolution.
    QRectF printableRect() const;
    int resolution() const;
    // Ends the document (a PDF file is complete from then on). False when it was not open.
    bool end();

private:
    explicit PrintTarget(std::unique_ptr<QPrinter> printer);
    void begin();

    std::unique_ptr<QPrinter> printer_;
    QPainter painter_;
    bool open_ = false;
    bool pageStarted_ = false;
};

} // namespace vlmeta
