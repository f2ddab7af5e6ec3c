#pragma once

#include "VLDBServer/Settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

// Settings of a database root of the test's own, under the test's VL_PROGRAMDATA.
inline DBServer::Settings testSettings(const std::string& configJson)
{
    namespace fs = std::filesystem;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    fs::path root = fs::path(std::getenv("VL_PROGRAMDATA")) / (std::string(info->test_suite_name()) + "." + info->name());
    fs::remove_all(root);
    fs::create_directories(root);
    std::ofstream(root / "config.json") << configJson;
    return DBServer::Settings(root.string());
}
