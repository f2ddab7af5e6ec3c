#include "preview/shell/ShellShutdown.h"

#include "outside/libVLMeta/procs/Proxies.h"
#include "preview/qtmfc/AppBase.h"
#include "preview/shell/GuiDispatchWnd.h"
#include "shared/ipc/IpcLog.h"

#include <chrono>

namespace {

// A connection that is let go ends once its reply handlers have returned and a host-name
// lookup it began has answered, which the system's lookup does within seconds. Past the
// bound the end goes on, and the connection set joins the rest when it goes at exit.
constexpr std::chrono::seconds kConnectionsEndBound{20};

} // namespace

void shutDownShell(qtmfc::AppBase& app)
{
    Proxies::inst().reset(true);
    if (!Proxies::inst().waitRetired(kConnectionsEndBound))
        Ipc::detail::logLine(LogPriority::Warning, "Connections still ending after ", kConnectionsEndBound.count(),
                             " s; the progress dialogs go anyway");
    GuiDispatchWnd::inst()->shutDown();
    app.deleteProgressDlgs();
}
