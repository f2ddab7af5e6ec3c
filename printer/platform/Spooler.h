#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace prn {

inline constexpr std::uint32_t PRINTER_ATTRIBUTE_DIRECT = 0x2;
inline constexpr std::uint32_t PRINTER_ATTRIBUTE_NETWORK = 0x10;
inline constexpr std::uint32_t PRINTER_ATTRIBUTE_RAW_ONLY = 0x1000;
inline constexpr std::uint32_t ERROR_INVALID_PRINTER_NAME = 1801;
// Longest printer name in characters; the spooler refuses longer ones.
inline constexpr std::size_t MAX_PRINTER_NAME = 2047;

// The types of printer data values, with their registry numbers.
enum class ValueType : std::uint32_t { String = 1, Binary = 3, Dword = 4 };

// A printer data value as the spooler hands it out: strings as UTF-16LE with their NUL,
// numbers as 4 little-endian bytes.
struct PrinterValue {
    ValueType type = ValueType::Binary;
    std::string bytes;

    static PrinterValue text(std::u16string_view value);
    static PrinterValue dword(std::uint32_t value);
};

// UTF-16LE bytes up to their first NUL unit (or their end) as text.
std::u16string textOfUtf16Bytes(const std::string& bytes);

struct PrinterInfo2 {
    std::u16string printerName;
    std::u16string portName;
    std::u16string driverName;
    std::u16string printProcessor;
    std::u16string printProcessorFile;
    std::u16string datatype = u"NT EMF 1.008";
    std::u16string parameters;
    std::uint32_t attributes = 0;
};

struct JobInfo1 {
    std::uint32_t jobId = 0;
    std::u16string printerName;
    std::u16string userName;
    std::u16string document;
    std::u16string datatype;
    std::uint32_t status = 0;
};

// The spool folder: $VL_SPOOL_ROOT, else <common application data>/Vellomar/Spool.
std::optional<std::filesystem::path> spoolRoot();
// The driver folder of the local server (for this environment): <spool root>/drivers.
// Nothing when the spool root is unknown.
std::optional<std::filesystem::path> printerDriverDirectory();
// The folder name of a printer: every byte of its UTF-8 name outside [A-Za-z0-9_-] as %XX,
// a name longer than 200 bytes so escaped as "h" and the SHA-256 of the name.
std::string escapePrinterName(std::u16string_view name);

// One printer of the spool folder, printers/<escaped name>/printer.json. Reads see the last
// complete write; every change is made under the printer's lock and written atomically.
// Failures give nothing / false and leave the last error.
class Printer {
public:
    static std::optional<Printer> open(std::u16string_view name);
    // Makes or replaces a printer with its values (set-up programs and tests).
    static bool install(const PrinterInfo2& info, const std::map<std::u16string, PrinterValue>& values);

    const std::u16string& name() const noexcept { return name_; }
    std::optional<PrinterInfo2> info2() const;
    // Changes driver, print processor, datatype, parameters and attributes; the name and
    // port stay.
    bool setInfo2(const PrinterInfo2& info);
    // ERROR_FILE_NOT_FOUND when the printer has no such value.
    std::optional<PrinterValue> value(std::u16string_view valueName) const;
    bool setValue(std::u16string_view valueName, const PrinterValue& value);
    // Reads a counter (0 unless it holds exactly 4 bytes) and stores it + 1, in one step
    // under the printer's lock, so that no two callers get the same number.
    std::optional<std::uint32_t> takeCounter(std::u16string_view valueName);
    // The job's level-1 information from jobs/<id>.json; nothing once the job is gone.
    std::optional<JobInfo1> job(std::uint32_t jobId) const;
    std::filesystem::path driverFolder() const;
    std::filesystem::path folder() const { return folder_; }

private:
    Printer(std::u16string name, std::filesystem::path folder) : name_(std::move(name)), folder_(std::move(folder)) {}

    std::u16string name_;
    std::filesystem::path folder_;
};

} // namespace prn
