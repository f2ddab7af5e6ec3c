#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

// The thread-safe side of a progress dialog, free of widgets: the state flags, which
// reports are worth posting, the texts in flight and the single end message. Every
// member may be called from any thread; the poster runs under the texts' lock, so
// messages leave in the order their texts were queued.
//
// Shared (ProgressHandle) by the dialog and the work that reports to it: the work may
// outlive the dialog, and once the dialog has detached nothing is posted any more and
// every report answers false.
class ProgressReports {
public:
    // The high part of a posted update; the low 16 bits carry the percent.
    enum Update : std::uint32_t {
        TEXT = 0x10000,           // text and percent
        TEXT_NO_CANCEL = 0x20000, // text and percent; Cancel disabled
        FINISHED = 0x30000,       // the work has ended; the user closes the dialog
        CLOSE_NOW = 0x40000,      // the work has ended; the dialog closes
    };
    static constexpr std::uint32_t CODE_MASK = 0xFFFF0000;
    static constexpr std::uint32_t PERCENT_MASK = 0xFFFF;

    // Posts an update to the dialog: the code with the percent, and the text it shows
    // (null for the ends). The text lives until dropOldestText.
    using Poster = std::function<void(std::uint32_t update, const std::string* text)>;

    explicit ProgressReports(Poster poster) : poster_(std::move(poster)) {}

    // Queues the report when the window is on screen and it differs from the last one.
    // False once the user cancelled or the dialog finished or was destroyed: the
    // worker should stop.
    bool setProgress(int percent, const std::string& text, bool cancelAllowed);
    // Unless the dialog has ended or was destroyed, marks it done and posts the end.
    // Exactly one finish or close posts, whatever the threads.
    void finish() { end(FINISHED); }
    void close() { end(CLOSE_NOW); }

    // The dialog is going: nothing is posted from now on, and the reports answer false.
    void detach();

    // The GUI thread handled a message that carried a text.
    void dropOldestText();
    std::size_t pendingTexts() const;

    // The bar never moves back.
    static int barPosition(int current, int percent) noexcept { return percent > current ? percent : current; }

    bool done() const noexcept { return done_.load(); }
    bool cancelled() const noexcept { return cancelled_.load(); }
    bool destroyed() const noexcept { return destroyed_.load(); }
    bool modeless() const noexcept { return modeless_.load(); }
    bool shown() const noexcept { return shown_.load(); }

    void markDone() noexcept { done_.store(true); }
    void markCancelled() noexcept { cancelled_.store(true); }
    // True for the first call only.
    bool markDestroyed() noexcept { return !destroyed_.exchange(true); }
    void markModeless() noexcept { modeless_.store(true); }
    void setShown(bool shown) noexcept { shown_.store(shown); }

private:
    void end(Update update);

    // Also guards the poster, so that no post is under way when detach returns.
    mutable std::mutex textsLock_;
    Poster poster_;
    std::deque<std::shared_ptr<std::string>> pendingTexts_;
    std::shared_ptr<std::string> lastText_;
    int lastPercent_ = -1;
    std::atomic<bool> done_{false};
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> destroyed_{false};
    std::atomic<bool> modeless_{false};
    std::atomic<bool> shown_{false};
};

// What work holds to report to its progress dialog from any thread (setProgress,
// finish, close); harmless once the dialog is gone.
using ProgressHandle = std::shared_ptr<ProgressReports>;
