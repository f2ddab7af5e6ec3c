/*
 * Reads the printer's configured values by name and turns their raw bytes into text, flags,
 * numbers or a paper size. Most readers go through CfgValueExtractor::GetPrinterData, which puts a
 * default in place of a value that is missing or empty, so callers get a usable result without an
 * error code. The output counter is taken from the printer handle directly, and the configuration
 * id lives in the user's registry under the printer's name.
 */
#include "PrinterSettings.h"

#include "PrinterLog.h"

#include "platform/emf/ByteView.h"
#include "printer/platform/LastError.h"
#include "printer/platform/UserRegistry.h"

namespace vlprn {

namespace {

// Gives a default the byte form of a stored text, so that both are decoded in the same way.
std::string textBytes(std::u16string_view text) { return prn::PrinterValue::text(text).bytes; }

std::u16string readText(std::u16string_view valueName, PrnHandleOrName& printer, std::u16string_view fallback)
{
    const std::string defaults = textBytes(fallback);
    return prn::textOfUtf16Bytes(CfgValueExtractor::GetPrinterData(valueName, printer, &defaults));
}

} // namespace

// A value that exists but is empty counts as missing. Without a default the result is a single
// zero byte, which lets callers look at the first byte without checking the size.
std::string CfgValueExtractor::GetPrinterData(std::u16string_view valueName, PrnHandleOrName& printer,
                                              const std::string* defaultBytes)
{
    prn::Printer* handle = printer.getHandle();
    std::optional<prn::PrinterValue> value;
    if (handle)
        value = handle->value(valueName);
    else
        prn::setLastError(prn::ERROR_INVALID_HANDLE);
    if (value && !value->bytes.empty())
        return value->bytes;
    // Kept before the trace, which makes calls of its own.
    const std::uint32_t error = prn::getLastError();
    printerTrace(u"CfgValueExtractor::GetPrinterData(%s) failed with %u, dwUsedSize:%u, GLE:%u", valueName, error,
                 value ? value->bytes.size() : 0u, error);
    if (defaultBytes)
        return *defaultBytes;
    return std::string(1, '\0');
}

namespace PrinterSettings {

// Looks at the first byte only, so a longer text starting with "E" counts as 'E' too. A missing
// value also gives 'E', which makes capturesEmf true by default.
char printerPurpose(PrnHandleOrName& printer)
{
    const std::string defaults = textBytes(u"E");
    return CfgValueExtractor::GetPrinterData(u"VLPrinterPurpose", printer, &defaults)[0];
}

bool capturesEmf(PrnHandleOrName& printer) { return printerPurpose(printer) == 'E'; }

// With no name configured, VLcheckPrinterConfig compares against this default and restores it.
std::u16string driverName(PrnHandleOrName& printer) { return readText(u"VLDriverName", printer, DEFAULT_DRIVER_NAME); }

std::u16string printProcessorName(PrnHandleOrName& printer)
{
    return readText(u"VLPrintProcName", printer, DEFAULT_PRINT_PROCESSOR);
}

std::u16string captureLibraryName(PrnHandleOrName& printer)
{
    return readText(u"VLDLLName", printer, DEFAULT_CAPTURE_LIBRARY);
}

std::u16string documentNamePrefix(PrnHandleOrName& printer) { return readText(u"VLDocumentNamePrefix", printer, u""); }

std::u16string titleTruncations(PrnHandleOrName& printer) { return readText(u"VLTitleTruncations", printer, u""); }

std::u16string outFileFolder(PrnHandleOrName& printer)
{
    return readText(u"VLOutFileFolder", printer, DEFAULT_OUT_FILE_FOLDER);
}

std::u16string outFileTemplate(PrnHandleOrName& printer)
{
    return readText(u"VLOutFileTemplate", printer, DEFAULT_OUT_FILE_TEMPLATE);
}

std::uint32_t takeOutTemplateIndex(PrnHandleOrName& printer)
{
    prn::Printer* handle = printer.getHandle();
    std::optional<std::uint32_t> count = handle ? handle->takeCounter(u"VLOutTemplateIdx") : std::nullopt;
    if (!count) {
        // The 0 returned on failure looks like a counter value of 0; the log line is what tells
        // them apart.
        printerLog(u"takeOutTemplateIndex failed, GLE:%u", prn::getLastError());
        return 0;
    }
    return *count;
}

PaperSize paperSize(PrnHandleOrName& printer)
{
    const std::string bytes = CfgValueExtractor::GetPrinterData(u"VLPaperSize", printer, nullptr);
    // A missing value arrives here as one zero byte and gives the default PaperSize, as a value
    // cut short does.
    if (bytes.size() < PAPER_SIZE_BYTES)
        return {};
    emf::ByteView view(bytes);
    PaperSize paper;
    paper.form = prn::textOfUtf16Bytes(bytes.substr(0, PAPER_FORM_UNITS * 2));
    // The three numbers sit at bytes 64, 66 and 68, so a value must reach byte 70 for them. They
    // are signed: 0xFFFF becomes -1.
    paper.code = static_cast<std::int16_t>(view.u16(64));
    paper.width = static_cast<std::int16_t>(view.u16(66));
    paper.height = static_cast<std::int16_t>(view.u16(68));
    return paper;
}

bool alwaysSendByPrnProc(PrnHandleOrName& printer)
{
    // Tests the raw first byte, not a text: a missing value gives false, while a stored character
    // "0" (byte 0x30) gives true.
    return CfgValueExtractor::GetPrinterData(u"VLAlwaysSendByPrnProc", printer, nullptr)[0] != 0;
}

// A missing id and an empty one both come back as an empty string. The key must be built as in
// setCfgId, or a stored id is not found again.
std::u16string cfgId(const std::u16string& printerName)
{
    return prn::UserRegistry::readString(std::u16string(PRINTER_KEY_PREFIX) + printerName, CFG_ID_VALUE)
        .value_or(std::u16string());
}

bool setCfgId(const std::u16string& printerName, std::u16string_view id)
{
    return prn::UserRegistry::writeString(std::u16string(PRINTER_KEY_PREFIX) + printerName, CFG_ID_VALUE, id);
}

} // namespace PrinterSettings

} // namespace vlprn
