#pragma once
// VLService as the system installs it: its install step also adds the "Vellomar" print queue
// (vl_cups_queue add), so that printing on this machine makes mailings, and uninstalling the
// service removes the queue again. It also sets up the folder of the shared events.

#include "service/core/Svc.h"

namespace VLSvc {

class InstalledSvc final : public Svc {
public:
    using Svc::Svc;
    void installBeside() override;
    void uninstallBeside() override;
};

} // namespace VLSvc
