#pragma once

#include "servicelib/cfg/App.h"

#include <memory>

// The App part of the configuration node in use; null until the start-up procedure
// received one. Read and written on the GUI thread only.
extern std::unique_ptr<Cfg::App> g_cfgApp;
