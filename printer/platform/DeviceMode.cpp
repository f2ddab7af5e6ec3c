/*
 * Reads one field of a raw device mode; the full-size check first keeps bytes 184 to 187 in range.
 */
#include "DeviceMode.h"

#include "platform/emf/ByteView.h"

namespace prn {

std::optional<std::int32_t> displayFrequencyOf(const std::string& deviceMode)
{
    if (deviceMode.size() < DeviceModeLayout::PUBLIC_SIZE)
        return std::nullopt;
    return static_cast<std::int32_t>(emf::ByteView(deviceMode).u32(DeviceModeLayout::DISPLAY_FREQUENCY_OFFSET));
}

} // namespace prn
