#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace prn {

// The public part of a job's device mode: 220 little-endian bytes. Only the fields the
// printing components read or write are named here; every component takes them from here.
struct DeviceModeLayout {
    static constexpr std::size_t PUBLIC_SIZE = 220;
    static constexpr std::size_t DEVICE_NAME_UNITS = 32;
    static constexpr std::size_t SPEC_VERSION_OFFSET = 64;
    static constexpr std::size_t DRIVER_VERSION_OFFSET = 66;
    static constexpr std::size_t SIZE_OFFSET = 68;
    static constexpr std::size_t FIELDS_OFFSET = 72;
    static constexpr std::size_t ORIENTATION_OFFSET = 76;
    static constexpr std::size_t PAPER_SIZE_OFFSET = 78;
    static constexpr std::size_t PAPER_LENGTH_OFFSET = 80;
    static constexpr std::size_t PAPER_WIDTH_OFFSET = 82;
    static constexpr std::size_t PRINT_QUALITY_OFFSET = 90;
    static constexpr std::size_t Y_RESOLUTION_OFFSET = 96;
    static constexpr std::size_t FORM_NAME_OFFSET = 102;
    static constexpr std::size_t DISPLAY_FREQUENCY_OFFSET = 184;
};
static_assert(DeviceModeLayout::DEVICE_NAME_UNITS * 2 + 4 * 2 + 4 == 76, "fields before the union");
static_assert(DeviceModeLayout::FORM_NAME_OFFSET + 64 + 2 + 4 * 4 == DeviceModeLayout::DISPLAY_FREQUENCY_OFFSET,
              "form name, log pixels, bits per pel, width, height, display flags");
static_assert(DeviceModeLayout::DISPLAY_FREQUENCY_OFFSET + 4 * 9 == DeviceModeLayout::PUBLIC_SIZE,
              "display frequency and the eight fields after it end the public part");

// The display-frequency field, or nothing when the bytes are not a whole public part.
std::optional<std::int32_t> displayFrequencyOf(const std::string& deviceMode);

} // namespace prn
