#pragma once

#include "watch/StatusRules.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class WatchController;

namespace Ipc {
class PackInfo;
}

// VLWatch's mailing status check: finds the user's configuration node and its App part
// through the service, reads the two alarm settings of its Inet part, lists the user's
// mailings in "upload" and "submit" of the mailing database and shows what it found in
// the controller's tray. Every step runs on the GUI thread when the reply of the one
// before has arrived. A check that fails logs why, sets the exit code and leaves the
// tray as it was.
//
// Always owned by std::shared_ptr (create); its procedures hold it weakly, so a reply
// that arrives after its end changes nothing. The controller handed to checkStatus must
// outlive the checks it started (the controller owns the check callable, which owns
// this object).
class CVLWatchApp : public std::enable_shared_from_this<CVLWatchApp> {
public:
    class InitCmdProc;
    class DBCmdProc;

    // Seconds since 1970.
    using Clock = std::function<std::int64_t()>;

    // The exit codes of a failed check.
    static constexpr int EXIT_NO_INET_CFG = 2;
    static constexpr int EXIT_NO_CFG = 3;
    static constexpr int EXIT_NO_PACK_INFOS = 4;

    // cfgId: the command line's id (UTF-8; empty for none). clock: the system's when empty.
    static std::shared_ptr<CVLWatchApp> create(std::string cfgId, Clock clock = {});

    // The controller's check: one checkStatus per call.
    static std::function<void(WatchController&)> checkCallable(std::shared_ptr<CVLWatchApp> app);

    CVLWatchApp(std::string cfgId, Clock clock);
    CVLWatchApp(const CVLWatchApp&) = delete;
    CVLWatchApp& operator=(const CVLWatchApp&) = delete;

    // Starts one check afresh (new connections); an earlier one still waiting for
    // replies goes on, but no longer touches the connections.
    void checkStatus(WatchController& controller);
    // Sends the two mailing-list requests of the current check.
    void requestPackInfos();
    // Counts the list and shows the finding, or removes the icon when there is none.
    void evaluatePacks(const std::vector<Ipc::PackInfo>& packs);

    // The balloon text for the three counts.
    static std::string statusMessage(int rejected, int agedSubmitted, int agedLodged);

    const AlarmThresholds& thresholds() const noexcept { return thresholds_; }
    // How many checks have ended, with a finding or not, failed or superseded.
    unsigned checksEnded() const noexcept { return checksEnded_; }

private:
    void failCheck(int exitCode);
    // The end of check number check: lets both connections go at once, unless a later
    // check has started on them.
    void endCheck(unsigned check);

    std::string cfgId_;
    Clock clock_;
    WatchController* controller_ = nullptr;
    AlarmThresholds thresholds_;
    unsigned checkNo_ = 0;
    unsigned checksEnded_ = 0;
};
