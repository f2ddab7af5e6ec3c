/*
 * Turns a run's page counters into a percentage and a text and passes both to the progress dialog,
 * whose handle is read and cleared under a mutex.
 */
#include "preview/wizard/core/ExtrProcBase.h"

#include <utility>

ExtrProcBase::ExtrProcBase(ProgressHandle dialog, const std::string& mailingId)
    : dialog_(std::move(dialog)), name_(cutUtf8(mailingId, NAME_LIMIT))
{
}

ExtrProcBase::~ExtrProcBase() = default;

std::string ExtrProcBase::cutUtf8(const std::string& text, std::size_t limit)
{
    if (text.size() <= limit)
        return text;
    // The byte at `end` is the first one dropped. With 66 ASCII bytes and then a three-byte
    // character, byte 68 is a continuation byte, so the cut moves back to 66.
    std::size_t end = limit;
    // Back over continuation bytes (10xxxxxx) to the start of the character cut apart.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

// Requesting a page counts one third and rendering it two. With 3 requested and 2 rendered, 7 / 3
// gives 2 units, or 66% of 3 pages.
std::size_t ExtrProcBase::units() const { return (requested_.load() + 2 * rendered_.load()) / 3; }

int ExtrProcBase::percent() const { return total_ == 0 ? 0 : static_cast<int>(units() * 100 / total_); }

std::string ExtrProcBase::progressText() const
{
    return "Processing " + name_ + "\nOverall " + std::to_string(percent()) + "% complete (" +
           std::to_string(units()) + "/" + std::to_string(total_) + ")";
}

bool ExtrProcBase::reportProgress()
{
    // Works on a copy, so the mutex is free again when onCancel runs; an override that calls
    // dropDialog would otherwise deadlock.
    const ProgressHandle dlg = dialog();
    if (!dlg)
        return false;
    if (dlg->setProgress(percent(), progressText(), true))
        return true;
    onCancel();
    return false;
}

ProgressHandle ExtrProcBase::dialog() const
{
    std::lock_guard<std::mutex> lock(dialogMutex_);
    return dialog_;
}

ProgressHandle ExtrProcBase::dropDialog()
{
    std::lock_guard<std::mutex> lock(dialogMutex_);
    return std::exchange(dialog_, nullptr);
}
