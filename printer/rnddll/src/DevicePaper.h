#pragma once

// The paper a device is enabled for: the device mode's own paper when it names one, else the
// printer's paper data.

#include "printer/common/PrinterSettings.h"

#include <cstdint>
#include <optional>

namespace rnd {

struct DeviceModeFields;

// Device mode field bits of the paper fields.
constexpr std::uint32_t DM_PAPERSIZE = 0x2, DM_PAPERLENGTH = 0x4, DM_PAPERWIDTH = 0x8;

// The sides the driver prints, in tenths of a millimetre: 1 cm up to a little more than the
// largest standard sheet (A0 is 841 x 1189 mm).
constexpr std::int16_t MIN_PAPER_SIDE = 100, MAX_PAPER_SIDE = 12000;

// The standard paper of a device mode paper number; nothing for a number the driver does not know.
std::optional<vlprn::PaperSize> standardPaper(std::int16_t code);

// The paper for a device: the printer's paper, replaced by a known dmPaperSize (with
// DM_PAPERSIZE), whose sides dmPaperWidth (DM_PAPERWIDTH) and dmPaperLength (DM_PAPERLENGTH)
// replace in turn. An unknown paper number keeps the printer's paper, as for a form this
// printer lacks. Nothing (logged) when a given side is not a printable length: zero or
// negative is a broken device mode, and a side beyond the maximum is a page this device
// cannot print; either way the device is refused rather than printed on another paper.
std::optional<vlprn::PaperSize> devicePaper(const std::optional<DeviceModeFields>& mode,
                                            const vlprn::PaperSize& printerPaper);

} // namespace rnd
