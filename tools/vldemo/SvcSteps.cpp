/*
 * Both queries follow one pattern: a fresh SvcCall is the command's processor, run blocks for the
 * outcome, and a non-empty outcome becomes a Failure. awaitRestarted repeats the caller's check
 * until it holds or time runs out.
 */
#include "tools/vldemo/SvcSteps.h"

#include "servicelib/commands/CfgCmds.h"
#include "servicelib/commands/RegistrationCmds.h"
#include "tools/vldemo/SvcCall.h"

#include <chrono>
#include <thread>

namespace vldemo {

namespace {
constexpr auto RESTART_LIMIT = std::chrono::seconds(30);
}

json::Object svcSettings(Ipc::SvcProxy& proxy)
{
    auto call = std::make_shared<SvcCall>();
    auto cmd = std::make_shared<Ipc::GetSvcCfg>(call, false);
    if (const std::string failure = call->run(proxy, cmd); !failure.empty())
        throw Failure("reading the service's settings failed: " + failure);
    // A copy of its own: the proxy's thread still holds the command.
    return cmd->resp().deepCopy().asObject();
}

bool isRegistered(Ipc::SvcProxy& proxy)
{
    auto call = std::make_shared<SvcCall>();
    auto cmd = std::make_shared<Ipc::SvcRegistered>(call);
    if (const std::string failure = call->run(proxy, cmd); !failure.empty())
        throw Failure("asking the service failed: " + failure);
    return cmd->resp();
}

void awaitRestarted(const std::function<bool()>& done, const std::string& what)
{
    const auto deadline = std::chrono::steady_clock::now() + RESTART_LIMIT;
    // The check comes before the deadline test, so it is tried at least once; an exception from it
    // ends the wait, and its own running time counts towards the limit.
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            throw Failure("the restarted service does not report " + what);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

} // namespace vldemo
