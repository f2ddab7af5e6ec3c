/*
 * Filters reports on the calling thread before they reach the poster. A text stays in
 * pendingTexts_ from setProgress until dropOldestText, which keeps the raw pointer in its message
 * valid.
 */
#include "preview/shell/ProgressReports.h"

bool ProgressReports::setProgress(int percent, const std::string& text, bool cancelAllowed)
{
    if (done_.load() || destroyed_.load())
        return false;
    auto shared = std::make_shared<std::string>(text);
    // A report made while hidden leaves lastText_ alone, so the same report can still be queued
    // once the window is shown.
    if (shown_.load()) {
        std::lock_guard<std::mutex> lock(textsLock_);
        if (poster_ && (percent != lastPercent_ || !lastText_ || *lastText_ != *shared)) {
            pendingTexts_.push_back(shared);
            const std::uint32_t code = cancelAllowed ? TEXT : TEXT_NO_CANCEL;
            poster_(code | (static_cast<std::uint32_t>(percent) & PERCENT_MASK), shared.get());
            lastPercent_ = percent;
            lastText_ = std::move(shared);
        }
    }
    return !cancelled_.load();
}

void ProgressReports::end(Update update)
{
    if (destroyed_.load())
        return;
    if (done_.exchange(true))
        return;
    std::lock_guard<std::mutex> lock(textsLock_);
    if (poster_)
        poster_(update, nullptr);
}

void ProgressReports::detach()
{
    // Set before taking the lock, so that new reports turn back without waiting for it.
    destroyed_.store(true);
    std::lock_guard<std::mutex> lock(textsLock_);
    poster_ = nullptr;
}

void ProgressReports::dropOldestText()
{
    std::lock_guard<std::mutex> lock(textsLock_);
    if (!pendingTexts_.empty())
        pendingTexts_.pop_front();
}

std::size_t ProgressReports::pendingTexts() const
{
    std::lock_guard<std::mutex> lock(textsLock_);
    return pendingTexts_.size();
}
