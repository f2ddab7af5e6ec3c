#pragma once

#include "preview/shell/ProgressReports.h"

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>

// The progress side of a letters extraction: the run's name and page counters, the text
// its progress dialog shows, and the dialog itself, held by its thread-safe handle (the
// run reports from the page-data connection's thread and may outlive the dialog's
// window). The handle is let go when the run reports its end.
class ExtrProcBase {
public:
    // "Processing " and the name stay within 79 characters.
    static constexpr std::size_t NAME_LIMIT = 68;

    ExtrProcBase(ProgressHandle dialog, const std::string& mailingId);
    virtual ~ExtrProcBase();
    ExtrProcBase(const ExtrProcBase&) = delete;
    ExtrProcBase& operator=(const ExtrProcBase&) = delete;

    // The text cut to at most `limit` bytes, never inside a UTF-8 character.
    static std::string cutUtf8(const std::string& text, std::size_t limit);

    // (requested + 2 x rendered) / 3 and its share of the total in percent, in integers.
    std::size_t units() const;
    int percent() const;
    // "Processing <name>\nOverall <percent>% complete (<units>/<total>)".
    std::string progressText() const;

    // Shows the progress; false without a dialog, and when the dialog refuses it (the
    // user cancelled, or the dialog has ended), which first calls onCancel.
    bool reportProgress();

    const std::string& name() const noexcept { return name_; }
    std::size_t totalPages() const noexcept { return total_; }
    std::size_t requestedPages() const noexcept { return requested_.load(); }
    std::size_t renderedPages() const noexcept { return rendered_.load(); }

protected:
    virtual void onCancel() = 0;

    void setTotalPages(std::size_t total) noexcept { total_ = total; }
    void countRequested() noexcept { ++requested_; }
    void countRendered() noexcept { ++rendered_; }
    // The dialog, empty once let go.
    ProgressHandle dialog() const;
    // Lets the dialog go; the one let go (empty when it was gone).
    ProgressHandle dropDialog();

private:
    mutable std::mutex dialogMutex_;
    ProgressHandle dialog_;
    const std::string name_;
    std::size_t total_ = 0;
    std::atomic<std::size_t> requested_{0};
    std::atomic<std::size_t> rendered_{0};
};
