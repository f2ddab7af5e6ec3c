#pragma once

#include "preview/app/CVLPreviewApp.h"

#include <string>
#include <vector>

// A display the user sees: not the offscreen or minimal platform. Failure boxes are shown
// only then.
bool isInteractiveSession();

// The program's start and run: log folder and first line, dispatcher, application object
// and main window, the command line and the proxies, then the event loop and the
// shut-down. The result is the process's exit code.
// templates makes the program's document templates (the plain ones when null).
int runPreview(int argc, char** argv, CVLPreviewApp::Templates (*templates)() = nullptr);
