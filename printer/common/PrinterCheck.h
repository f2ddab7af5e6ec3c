#pragma once

#include "PrnHandleOrName.h"

#include <string>

namespace vlprn {

class VL_PrnCfgLib {
public:
    static constexpr int CHECK_OK = 0;
    static constexpr int CHECK_READ_FAILED = 1;
    static constexpr int CHECK_DRIVER_CHANGED = 20;
    static constexpr int CHECK_PRINT_PROCESSOR_CHANGED = 30;
    static constexpr int CHECK_RAW_ONLY = 40;
    // The caller's message buffer holds 260 characters with its NUL.
    static constexpr std::size_t MESSAGE_UNITS = 259;

    // Checks that the printer still uses the configured driver and print processor and
    // not raw-only printing. Reports (and with `fix` repairs) only the first difference;
    // `message` is left as it is when all is right.
    static int VLcheckPrinterConfig(bool fix, std::u16string& message, PrnHandleOrName& printer);
};

} // namespace vlprn
