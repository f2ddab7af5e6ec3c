/*
 * Writes messages, a one-line status that is redrawn in place and a closing countdown to one
 * output stream, and copies messages to the log. Public methods take the mutex and pass the work
 * to the two Locked helpers, which expect it to be held and rely on each other: a full message
 * first closes an open status line, and a status text is printed as a message without a line end.
 * A nonzero statusLineLength_ is what marks a status line as open. The free functions at the end
 * forward to the shared instance.
 */
#include "dbadmin/Console.h"

#include "platform/console/KeyReader.h"
#include "platform/console/TerminalCaps.h"
#include "shared/foundation/Log.h"

#include <chrono>
#include <iostream>
#include <thread>

namespace dbadmin {

namespace {

constexpr unsigned char ESC = 27;
constexpr auto TICK = std::chrono::milliseconds(1000);

std::int64_t nowSeconds()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace

Console::Console(std::ostream& out, bool useColours) : out_(out), useColours_(useColours) {}

Console& Console::inst()
{
    // Built on the first call, so the colour choice is made once and holds for the rest of the
    // run.
    static Console console(std::cout, platform::console::stdoutTakesColours());
    return console;
}

int Console::errorCount() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return errorCount_;
}

void Console::colour(const char* sequence)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (useColours_)
        out_ << sequence;
    flush();
}

void Console::write(const std::string& text)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    out_ << text;
    flush();
}

void Console::flush()
{
    // A reader that went away (a closed pipe) must not stop the tool: the stream's
    // error state is cleared so later lines are tried again and simply lost.
    out_.flush();
    out_.clear();
}

void Console::reportMsg(const std::string& msg, const std::string& detail, bool lineEnd, bool error)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    reportLocked(msg, detail, lineEnd, error);
    flush();
}

void Console::reportLocked(const std::string& msg, const std::string& detail, bool lineEnd, bool error)
{
    // An open status line is ended first, so that the message starts on a line of its own. Calls
    // from statusLocked pass lineEnd false and so leave the line open for redrawing.
    if (lineEnd && statusLineLength_ > 0) {
        if (useColours_)
            out_ << RESET;
        out_ << '\n';
        statusLineLength_ = 0;
    }
    if (error) {
        ++errorCount_;
        if (useColours_)
            out_ << RED;
    }
    out_ << msg;
    if (error && useColours_)
        out_ << RESET;
    if (lineEnd)
        out_ << '\n';
    // Only the log gets the detail: message "A" with detail "b" shows "A" on the console and logs
    // "A. b". The log lock is taken while the console mutex is held, so keep that order.
    Log::Lock log(error ? LogPriority::Error : LogPriority::Info);
    log.logStreamLine() << msg << (detail.empty() ? std::string() : ". " + detail) << std::endl;
}

void Console::showStatus(const std::string& text, bool raw)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    statusLocked(text, raw);
    flush();
}

void Console::statusLocked(const std::string& text, bool raw)
{
    // Empty text closes the status line. With none open nothing is written, so closing twice adds
    // no blank line.
    if (text.empty()) {
        if (statusLineLength_ > 0) {
            if (useColours_)
                out_ << RESET;
            out_ << '\n';
            statusLineLength_ = 0;
        }
        return;
    }
    // The colour is written only when the line is opened; a redraw just returns to the line's
    // start.
    if (statusLineLength_ > 0)
        out_ << '\r';
    else if (useColours_)
        out_ << GREEN;
    if (raw)
        out_ << text;
    else
        reportLocked(text, {}, false, false);
    // Blanks out the tail of a longer previous text: going from 8 characters to 5 writes three
    // spaces while the length counts down to 5. The lengths are bytes, not screen columns.
    for (; text.size() < statusLineLength_; --statusLineLength_)
        out_ << ' ';
    statusLineLength_ = text.size();
}

void Console::showStatusEnd(const std::string& text, bool lineEnd, bool raw)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    statusLocked(text, raw);
    if (lineEnd)
        statusLocked({}, false);
    flush();
}

void Console::exitCountdown(int seconds, platform::console::TerminalMode& terminal)
{
    platform::console::KeyReader keys(terminal);
    if (!keys.available()) {
        Log::Lock log(LogPriority::Info);
        log.logStreamLine() << "No keyboard on standard input, exiting without the " << seconds << "s countdown"
                            << std::endl;
        return;
    }
    const std::int64_t start = nowSeconds();
    keys.flush();
    showStatus({}, false);
    write("\n");
    bool paused = false;
    // With a start of 100 and 3 seconds, the passes show 3, 2 and 1, and the loop ends once the
    // clock reads 103.
    for (;;) {
        std::int64_t now = nowSeconds();
        if (!paused) {
            showStatus("Exiting in " + std::to_string(start + seconds - now) +
                           "s. Press ESC to pause and any other key to exit now.",
                       true);
            if (auto key = keys.readKey()) {
                // ESC does not leave the loop. It sets paused, and the same pass then goes on to
                // the unlimited wait below, so the time check is no longer reached.
                if (*key != ESC)
                    break;
                showStatus("Press any key to exit.", true);
                keys.flush();
                paused = true;
            }
        } else if (keys.readKey()) {
            break;
        }
        std::this_thread::sleep_for(TICK);
        if (paused) {
            // Waiting without a time limit is what the user asked for with ESC.
            while (!keys.keyWaiting())
                std::this_thread::sleep_for(TICK);
            keys.readKey();
            break;
        }
        // Tested after the sleep, so even a countdown of 0 seconds is shown for one tick.
        if (nowSeconds() - start >= seconds)
            break;
    }
    showStatus({}, false);
}

void reportMsg(const std::string& msg, const std::string& detail, bool lineEnd, bool error)
{
    Console::inst().reportMsg(msg, detail, lineEnd, error);
}

void showStatus(const std::string& text, bool raw)
{
    Console::inst().showStatus(text, raw);
}

void showStatusEnd(const std::string& text, bool lineEnd, bool raw)
{
    Console::inst().showStatusEnd(text, lineEnd, raw);
}

} // namespace dbadmin
