#pragma once

namespace qtmfc {
class AppBase;
}

// The desktop program's end, before its QApplication goes: the progress dialogs (so no
// dialog's action runs against closed connections), then the connections (no reply
// arrives any more), then the dispatcher (which lets go of the replies still waiting).
void shutDownShell(qtmfc::AppBase& app);
