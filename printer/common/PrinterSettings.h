#pragma once

#include "PrnHandleOrName.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vlprn {

// Reads one printer data value as bytes; a missing, unreadable or empty value gives the
// default bytes (a text default with its NUL), or one zero byte without a default.
class CfgValueExtractor {
public:
    static std::string GetPrinterData(std::u16string_view valueName, PrnHandleOrName& printer,
                                      const std::string* defaultBytes);
};

inline constexpr std::u16string_view DEFAULT_DRIVER_NAME = u"VellomarVR6.6.0";
inline constexpr std::u16string_view DEFAULT_PRINT_PROCESSOR = u"VellomarVRProcessor6.6.0";
inline constexpr std::u16string_view DEFAULT_CAPTURE_LIBRARY = u"VLAPINT.DLL";
inline constexpr std::u16string_view DEFAULT_OUT_FILE_FOLDER = u"C:\\Program Files\\Corbanel\\Client\\";
inline constexpr std::u16string_view DEFAULT_OUT_FILE_TEMPLATE = u"#D9#_#I12#.prn";
inline constexpr std::size_t PAPER_SIZE_BYTES = 70;
inline constexpr std::size_t PAPER_FORM_UNITS = 32;
inline constexpr std::u16string_view PRINTER_KEY_PREFIX = u"Software\\Vellomar\\Printers\\";
inline constexpr std::u16string_view CFG_ID_VALUE = u"cfg_id";

struct PaperSize {
    std::u16string form = u"A4";
    std::int16_t code = 9;
    std::int16_t width = 2100;  // tenths of a millimetre
    std::int16_t height = 2970;
};

// The printer's values with their defaults. Each call reads the printer afresh.
namespace PrinterSettings {
    // The first byte of VLPrinterPurpose; 'E' (capture) by default.
    char printerPurpose(PrnHandleOrName& printer);
    bool capturesEmf(PrnHandleOrName& printer);
    std::u16string driverName(PrnHandleOrName& printer);
    std::u16string printProcessorName(PrnHandleOrName& printer);
    std::u16string captureLibraryName(PrnHandleOrName& printer);
    std::u16string documentNamePrefix(PrnHandleOrName& printer);
    std::u16string titleTruncations(PrnHandleOrName& printer);
    std::u16string outFileFolder(PrnHandleOrName& printer);
    std::u16string outFileTemplate(PrnHandleOrName& printer);
    // The raw-file counter: the stored count (0 unless exactly 4 bytes), and count + 1 stored.
    std::uint32_t takeOutTemplateIndex(PrnHandleOrName& printer);
    PaperSize paperSize(PrnHandleOrName& printer);
    bool alwaysSendByPrnProc(PrnHandleOrName& printer);

    // The user's configuration id for the printer; empty when none is stored.
    std::u16string cfgId(const std::u16string& printerName);
    bool setCfgId(const std::u16string& printerName, std::u16string_view id);
} // namespace PrinterSettings

} // namespace vlprn
