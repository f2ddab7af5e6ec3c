#include "shared/foundation/Log.h"

#include <gtest/gtest.h>

TEST(Log, LineCanBeWritten)
{
    Log::Lock lock(LogPriority::Info);
    lock.logStreamLine() << "hello" << std::endl;
    SUCCEED();
}
