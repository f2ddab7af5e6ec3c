#pragma once

#include <initializer_list>

class QWidget;

namespace vltest {

// With VL_SCREENSHOT_DIR set, saves <dir>/<name> (a PNG): the part of the screen that
// shows the windows, with the title bars a window manager drew around them, or the first
// window alone on a display without one. Without the variable it does nothing.
void saveWindowsShot(std::initializer_list<QWidget*> windows, const char* name);

} // namespace vltest
