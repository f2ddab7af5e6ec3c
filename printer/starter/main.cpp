#include "Starter.h"

#include "printer/common/PrinterLog.h"

#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    vlprn::startPrinterLog(vlprn::TAG_STARTER);
    std::chrono::milliseconds slice = vlprn::STARTER_SLICE;
    // Test-only: lets a test see a removed job without waiting a whole minute.
    if (const char* shortened = std::getenv("VL_STARTER_SLICE_MS"))
        slice = std::chrono::milliseconds(std::max(1L, std::atol(shortened)));
    return vlprn::runStarter(std::vector<std::string>(argv + 1, argv + argc), slice);
}
