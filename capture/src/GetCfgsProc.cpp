/*
 * Asks the service for the configuration ids matching the current one by prefix and blocks the
 * caller until the answer is in.
 */
#include "capture/src/GetCfgsProc.h"

#include "outside/libVLMeta/procs/Proxies.h"
#include "servicelib/commands/PartCmds.h"

#include <stdexcept>

bool GetCfgsProc::run()
{
    start();
    return waitForEnd();
}

void GetCfgsProc::start()
{
    Proxies& proxies = Proxies::inst();
    proxies.vlSvcProxy().sendCmd(std::make_shared<Ipc::GetAppCfg>(shared_from_this(), proxies.cfgId(),
                                                                  Ipc::Inherited::Exclude, Ipc::IdMatch::Prefix));
}

void GetCfgsProc::visit(Ipc::GetAppCfg& cmd)
{
    if (cmd.ids().empty())
        throw std::runtime_error("No registered user nodes found");
    // Stored before end, which lets run return, so its caller finds the list filled.
    ids_ = cmd.ids();
    end(DONE);
}
