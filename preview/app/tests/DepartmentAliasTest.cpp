// The word for "department" follows the App part of the node in use.
#include "preview/app/CfgApp.h"
#include "preview/config/controls/DepsCtrls.h"

#include <gtest/gtest.h>

namespace {

TEST(DepartmentAlias, FollowsTheAppPartInUse)
{
    g_cfgApp.reset();
    EXPECT_EQ(departmentAlias(), QStringLiteral("department"));
    g_cfgApp = std::make_unique<Cfg::App>(json::strToObject(R"({"dep_alias":""})"), false);
    EXPECT_EQ(departmentAlias(), QStringLiteral("department"));
    g_cfgApp = std::make_unique<Cfg::App>(json::strToObject(R"({"dep_alias":"Kostenstelle"})"), false);
    EXPECT_EQ(departmentAlias(), QStringLiteral("Kostenstelle"));
    g_cfgApp.reset();
}

} // namespace
