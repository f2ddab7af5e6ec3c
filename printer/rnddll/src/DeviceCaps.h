#pragma once

#include "printer/common/PrinterSettings.h"
#include "printer/platform/ddi.h"

#include <cstdint>
#include <optional>
#include <string>

namespace rnd {

// Fields of the public device mode the driver reads.
struct DeviceModeFields {
    std::uint16_t driverVersion = 0;
    std::uint32_t fields = 0;
    std::int16_t orientation = 0;
    std::int16_t paperSize = 0;
    std::int16_t paperLength = 0;  // tenths of a millimetre
    std::int16_t paperWidth = 0;
    std::int16_t printQuality = 0;
    std::int16_t yResolution = 0;
    static DeviceModeFields of(const std::string& publicPart);
};

constexpr std::uint16_t DEVMODE_DRIVER_VERSION = 0x0500;
constexpr std::int16_t DMORIENT_LANDSCAPE = 2;

// The device's capabilities for a device mode (or none) and the device's paper (devicePaper).
GDIINFO makeGdiInfo(const std::optional<DeviceModeFields>& mode, const vlprn::PaperSize& paper);
// The device information; false when the engine cannot make the default palette.
bool fillDevInfo(DEVINFO& info);

} // namespace rnd
