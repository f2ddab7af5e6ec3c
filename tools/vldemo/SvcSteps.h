#pragma once
// Steps of the vldemo commands that more than one command takes: reading the service's
// settings, asking whether it is enrolled, and waiting for a restarted service.

#include "shared/ipc/SvcProxy.h"
#include "shared/foundation/Json.h"

#include <functional>
#include <stdexcept>
#include <string>

namespace vldemo {

// A command that went wrong; the text says which step.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The service's settings (GetSvcCfg, the view of anyone but the administration tool).
json::Object svcSettings(Ipc::SvcProxy& proxy);
// Whether the service is enrolled with the operator (SvcRegistered).
bool isRegistered(Ipc::SvcProxy& proxy);
// Polls until the restarted service reports what `done` looks for; commands sent during
// the restart are answered after it. Throws Failure naming `what` after 30 s.
void awaitRestarted(const std::function<bool()>& done, const std::string& what);

} // namespace vldemo
