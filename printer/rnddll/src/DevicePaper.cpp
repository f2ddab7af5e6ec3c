/*
 * Decides which paper the device works with. The printer's own paper is the starting point; the
 * device mode can replace it with a standard size found by number and then override the width, the
 * length or both. Sizes are in tenths of a millimetre and are not turned for landscape here, as
 * makeGdiInfo does that.
 */
#include "DevicePaper.h"

#include "DeviceCaps.h"

#include "printer/common/PrinterLog.h"

#include <algorithm>
#include <array>

namespace rnd {

using vlprn::printerLog;

namespace {

struct StandardPaper {
    std::int16_t code;
    const char16_t* form;
    std::int16_t width, height;
};

// The numbers have gaps, so entries are found by `code` and not by position. The array length must
// equal the number of entries: a spare element would be zeroed and answer to code 0 with a null
// form name.
constexpr std::array<StandardPaper, 20> STANDARD_PAPERS{{
    {1, u"Letter", 2159, 2794},
    {2, u"Letter Small", 2159, 2794},
    {3, u"Tabloid", 2794, 4318},
    {4, u"Ledger", 4318, 2794},
    {5, u"Legal", 2159, 3556},
    {6, u"Statement", 1397, 2159},
    {7, u"Executive", 1842, 2667},
    {8, u"A3", 2970, 4200},
    {9, u"A4", 2100, 2970},
    {10, u"A4 Small", 2100, 2970},
    {11, u"A5", 1480, 2100},
    {12, u"B4 (JIS)", 2570, 3640},
    {13, u"B5 (JIS)", 1820, 2570},
    {14, u"Folio", 2159, 3302},
    {20, u"Envelope #10", 1048, 2413},
    {27, u"Envelope DL", 1100, 2200},
    {28, u"Envelope C5", 1620, 2290},
    {30, u"Envelope C4", 2290, 3240},
    {31, u"Envelope C6", 1140, 1620},
    {70, u"A6", 1050, 1480},
}};

bool printable(std::int16_t side) { return side >= MIN_PAPER_SIDE && side <= MAX_PAPER_SIDE; }

} // namespace

std::optional<vlprn::PaperSize> standardPaper(std::int16_t code)
{
    const auto* found = std::find_if(STANDARD_PAPERS.begin(), STANDARD_PAPERS.end(),
                                     [code](const StandardPaper& p) { return p.code == code; });
    if (found == STANDARD_PAPERS.end())
        return std::nullopt;
    return vlprn::PaperSize{found->form, found->code, found->width, found->height};
}

std::optional<vlprn::PaperSize> devicePaper(const std::optional<DeviceModeFields>& mode,
                                            const vlprn::PaperSize& printerPaper)
{
    vlprn::PaperSize paper = printerPaper;
    // The printer's paper is returned as it is, without a range check.
    if (!mode)
        return paper;
    if (mode->fields & DM_PAPERSIZE) {
        // An unknown number is only logged, and the overrides below then apply to the printer's
        // paper.
        if (auto standard = standardPaper(mode->paperSize))
            paper = *standard;
        else
            printerLog(u"DevicePaper: unknown paper number %d, the printer's paper is used", mode->paperSize);
    }
    // A side counts only when its flag is set; a value without the flag is ignored. Unlike an
    // unknown number, a flagged side out of range refuses the device.
    const bool width = mode->fields & DM_PAPERWIDTH, length = mode->fields & DM_PAPERLENGTH;
    if ((width && !printable(mode->paperWidth)) || (length && !printable(mode->paperLength))) {
        printerLog(u"DevicePaper: paper %d x %d (0.1 mm) is outside %d..%d, the device is refused",
                   width ? mode->paperWidth : paper.width, length ? mode->paperLength : paper.height, MIN_PAPER_SIDE,
                   MAX_PAPER_SIDE);
        return std::nullopt;
    }
    // One overridden side is enough to make the paper custom, and the other side keeps its value:
    // A4 with only a new width W becomes W x 2970, named "Custom" with code 0.
    if (width || length) {
        paper.form = u"Custom";
        paper.code = 0;
    }
    if (width)
        paper.width = mode->paperWidth;
    if (length)
        paper.height = mode->paperLength;
    return paper;
}

} // namespace rnd
