#pragma once

#include "printer/platform/Spooler.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

namespace prn {

// A printer handle as an application's printing process holds it: the printer, and once a
// document was started on it, the job whose data WritePrinter appends to. The program that
// loads a printer driver passes a pointer to one as the driver's printer handle.
class PrinterHandle {
public:
    // Write faults for tests: the n-th write (1-based) fails, or writes only half its bytes.
    struct WriteFaults {
        int failAt = 0;
        int shortAt = 0;
    };

    static std::optional<PrinterHandle> open(std::u16string_view printerName);
    PrinterHandle(PrinterHandle&& other) noexcept;
    PrinterHandle& operator=(PrinterHandle&&) = delete;
    PrinterHandle(const PrinterHandle&) = delete;
    ~PrinterHandle();

    Printer& printer() noexcept { return printer_; }
    // Makes a new job of `submission` on the printer and binds the handle to it (an
    // application's start of document). Nothing on failure. The data of a job spooled through
    // a pipe is opened at the first write, once its reader (the print processor) is there.
    std::optional<std::uint32_t> startJob(const JobSubmission& submission);
    std::optional<std::uint32_t> job() const noexcept { return job_; }

    // WritePrinter: appends to the bound job's data. False (and the last error) when no job is
    // bound or the write fails; `written` says how many bytes went in. Into a pipe, a write
    // waits while the reader is behind, and fails with ERROR_NO_DATA once nothing reads (the
    // process ignores SIGPIPE for that).
    bool write(const void* data, std::uint32_t size, std::uint32_t& written);
    // The end of the job's data (the application's EndDocPrinter): the writing end closes, so
    // a reader of a pipe sees the data end there. False (ERROR_INVALID_HANDLE) when no job is
    // bound.
    bool endJob();
    // Waits until the reader of the job's pipe has taken everything written so far, or has
    // gone, at most `timeout`; at once for data in a file. False when the time ran out.
    bool waitUntilRead(std::chrono::milliseconds timeout) const;
    // True once a write failed because nothing read the job's data any more, or no reader
    // opened its pipe in time.
    bool dataReaderGone() const noexcept { return readerGone_; }
    void injectFaults(WriteFaults faults) noexcept { faults_ = faults; }

private:
    explicit PrinterHandle(Printer printer) : printer_(std::move(printer)) {}
    bool openPipe();

    Printer printer_;
    std::optional<std::uint32_t> job_;
    int fd_ = -1;
    bool piped_ = false;
    bool readerGone_ = false;
    int writes_ = 0;
    WriteFaults faults_;
};

} // namespace prn
