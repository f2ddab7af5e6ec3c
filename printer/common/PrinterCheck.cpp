/*
 * Compares a printer's current settings with the configured driver and print processor, and checks
 * that raw-only printing is off. The checks run in a fixed order and stop at the first difference,
 * which decides the code and the message. With `fix` set, that one difference is written back
 * through a changed copy of the printer information.
 */
#include "PrinterCheck.h"

#include "PrinterLog.h"
#include "PrinterSettings.h"

namespace vlprn {

namespace {

void setMessage(std::u16string& message, std::u16string text)
{
    // Cut to 259 units, so that the text and its NUL fit the caller's 260.
    text.resize(std::min(text.size(), VL_PrnCfgLib::MESSAGE_UNITS));
    message = std::move(text);
}

// Stores the changed information; the message tells whether the repair held.
template <class Change>
void repair(prn::Printer& printer, prn::PrinterInfo2 info, Change change, std::u16string& message,
            std::u16string_view fixedText, const char16_t* failureLine)
{
    change(info);
    if (printer.setInfo2(info))
        setMessage(message, message + std::u16string(fixedText));
    else
        printerLog(failureLine);
}

} // namespace

// The code names the difference found even when it was repaired. A printer with all three wrong
// returns 20, 30 and 40 on successive calls with `fix`, and 0 on the fourth if the repairs held.
int VL_PrnCfgLib::VLcheckPrinterConfig(bool fix, std::u16string& message, PrnHandleOrName& holder)
{
    prn::Printer* printer = holder.getHandle();
    auto info = printer ? printer->info2() : std::nullopt;
    if (!info) {
        setMessage(message, u"Unexpected error: Retrieving printer configuration failed!");
        return CHECK_READ_FAILED;
    }
    printerTrace(u"VL_PrnCfgLib::VLcheckPrinterConfig PrintInfo2::\r\n\tpPrinterName:%ls, pPortName:%ls\r\n\tpDriverName:%ls, "
                 u"pPrintProcessor:%ls\r\n\tpDatatype:%ls, pParameters:%ls\r\n\tAttributes:%p",
                 info->printerName, info->portName, info->driverName, info->printProcessor, info->datatype,
                 info->parameters, reinterpret_cast<const void*>(static_cast<std::uintptr_t>(info->attributes)));

    const std::u16string driver = PrinterSettings::driverName(holder);
    // An exact comparison: a name differing only in case counts as changed.
    if (info->driverName != driver) {
        setMessage(message, u"Driver should not be changed!");
        if (fix)
            repair(*printer, *info, [&](prn::PrinterInfo2& i) { i.driverName = driver; }, message,
                   u"\nDriver name internally reset to configured value.", u"checkFixDriverName SetPrinter FAILED");
        return CHECK_DRIVER_CHANGED;
    }
    const std::u16string processor = PrinterSettings::printProcessorName(holder);
    if (info->printProcessor != processor) {
        setMessage(message, u"Print processor should not be changed!");
        if (fix)
            repair(*printer, *info, [&](prn::PrinterInfo2& i) { i.printProcessor = processor; }, message,
                   u"\nProcessor internally reset to configured value.", u"checkFixPrintProcessor SetPrinter FAILED");
        return CHECK_PRINT_PROCESSOR_CHANGED;
    }
    if (info->attributes & prn::PRINTER_ATTRIBUTE_RAW_ONLY) {
        setMessage(message, u"Advanced printing setting is not set correctly. ");
        // Clears this one bit and keeps the other attributes.
        if (fix)
            repair(*printer, *info, [](prn::PrinterInfo2& i) { i.attributes &= ~prn::PRINTER_ATTRIBUTE_RAW_ONLY; },
                   message, u"\nOption internally reset to checked.", u"checkFixRawOnly SetPrinter FAILED");
        return CHECK_RAW_ONLY;
    }
    return CHECK_OK;
}

} // namespace vlprn
