#pragma once

namespace qtmfc {
class AppBase;
}

// The desktop program's end, before its QApplication goes: the connections first (the
// commands they fail report from their I/O threads to progress dialogs that still
// exist), then the dispatcher (which lets go of the replies still waiting), then the
// progress dialogs.
void shutDownShell(qtmfc::AppBase& app);
