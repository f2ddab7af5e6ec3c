#pragma once

#include "preview/qtmfc/WaitCursor.h"

#include <functional>
#include <memory>
#include <optional>

class InitCfgProc;

// At most one start-up procedure at a time. A request while one runs is folded into
// it: the running procedure goes on (and restarts itself where its own steps say so),
// its completion stays, the later request's is dropped, as with a second
// re-initialisation request. While the procedure waits for the service the program
// shows the wait cursor; over the boxes and dialogs it shows, it does not.
//
// GUI thread only.
class StartUpRun {
public:
    using Done = std::function<void()>;

    StartUpRun() = default;
    StartUpRun(const StartUpRun&) = delete;
    StartUpRun& operator=(const StartUpRun&) = delete;

    // Starts a procedure with the completion, or answers the running one.
    std::shared_ptr<InitCfgProc> run(Done done);
    bool running();

    // The procedure ended (completed, left without configuration, or ends the program):
    // the wait cursor goes and the next request starts a new procedure.
    void ended(const InitCfgProc& proc);

    // Held while the procedure handles a reply or a failure: no wait cursor until it
    // waits for the service again. Nests.
    class Handling {
    public:
        Handling(StartUpRun& run, const InitCfgProc& proc);
        ~Handling();
        Handling(const Handling&) = delete;
        Handling& operator=(const Handling&) = delete;

    private:
        StartUpRun& run_;
        const InitCfgProc& proc_;
    };

private:
    bool isCurrent(const InitCfgProc& proc) const;
    // A procedure that went away without ending (its last command failed unhandled)
    // leaves no wait cursor behind.
    void tidy();

    std::weak_ptr<InitCfgProc> current_;
    std::optional<qtmfc::WaitCursor> cursor_;
    int handling_ = 0;
};
