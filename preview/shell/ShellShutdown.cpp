#include "preview/shell/ShellShutdown.h"

#include "outside/libVLMeta/procs/Proxies.h"
#include "preview/qtmfc/AppBase.h"
#include "preview/shell/GuiDispatchWnd.h"

void shutDownShell(qtmfc::AppBase& app)
{
    Proxies::inst().reset(true);
    GuiDispatchWnd::inst()->shutDown();
    app.deleteProgressDlgs();
}
