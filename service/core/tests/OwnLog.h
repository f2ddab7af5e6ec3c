#pragma once

#include "shared/foundation/Log.h"

#include <gtest/gtest.h>

#include <string>

// The tests of one program run in parallel processes: each writes a log of its own, so
// that what one test finds in the log was written by it. Made before anything logs.
struct OwnLog {
    OwnLog()
    {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        Log::setLogName(std::string(info->test_suite_name()) + "-" + info->name());
    }
};
