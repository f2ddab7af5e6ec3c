/*
 * Holds the storage for the shared App part; the pointer starts out null.
 */
#include "preview/app/CfgApp.h"

std::unique_ptr<Cfg::App> g_cfgApp;
