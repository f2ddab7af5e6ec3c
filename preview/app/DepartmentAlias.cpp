/*
 * Gives callers the alias without an argument, by passing on the App part in use or null.
 */
#include "preview/app/CfgApp.h"
#include "preview/config/controls/DepsCtrls.h"

QString departmentAlias() { return departmentAlias(g_cfgApp.get()); }
