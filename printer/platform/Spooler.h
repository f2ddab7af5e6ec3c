#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace prn {

inline constexpr std::uint32_t PRINTER_ATTRIBUTE_DIRECT = 0x2;
inline constexpr std::uint32_t PRINTER_ATTRIBUTE_NETWORK = 0x10;
inline constexpr std::uint32_t PRINTER_ATTRIBUTE_RAW_ONLY = 0x1000;
inline constexpr std::uint32_t ERROR_PRINT_CANCELLED = 63;
inline constexpr std::uint32_t ERROR_INVALID_PRINTER_NAME = 1801;
// Longest printer name in characters; the spooler refuses longer ones.
inline constexpr std::size_t MAX_PRINTER_NAME = 2047;
inline constexpr std::uint32_t JOB_STATUS_PAUSED = 0x1;
inline constexpr std::uint32_t JOB_STATUS_ERROR = 0x2;
inline constexpr std::uint32_t JOB_CONTROL_PAUSE = 1;
inline constexpr std::uint32_t JOB_CONTROL_RESUME = 2;
inline constexpr std::uint32_t JOB_CONTROL_CANCEL = 3;
inline constexpr std::uint32_t JOB_CONTROL_RESTART = 4;
inline constexpr std::uint32_t JOB_CONTROL_DELETE = 5;
inline constexpr std::uint32_t ERROR_INVALID_PRINTER_COMMAND = 1803;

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
    // The status text; nothing when the job has none.
    std::optional<std::u16string> statusText;
};

// What a submitter gives for a new job; the data goes to jobDataPath(id) afterwards.
struct JobSubmission {
    std::u16string userName;
    std::u16string document;
    std::u16string datatype = u"NT EMF 1.008";
    // The job's device mode bytes; empty when none.
    std::string deviceMode;
    // Printing while spooling: the data path is a pipe (FIFO) that the print processor reads
    // while the job is still being written, instead of a file it reads once the job is whole.
    bool spooledThroughPipe = false;
};

// The name a job's data is opened under: "<printer>, Job <id>".
std::u16string jobDataName(std::u16string_view printerName, std::uint32_t jobId);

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
    // The printer that holds the job.
    static std::optional<Printer> ofJob(std::uint32_t jobId);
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
    // The job's level-1 information from jobs/<id>/job.json; nothing once the job is gone.
    std::optional<JobInfo1> job(std::uint32_t jobId) const;
    // The job's device mode bytes (empty when it has none); nothing once the job is gone.
    std::optional<std::string> jobDeviceMode(std::uint32_t jobId) const;
    // Makes jobs/<id>/ with job.json and an empty data.spl (a FIFO for a job spooled through a
    // pipe); the id comes from a counter kept in the spool folder (jobs.counter), so ids are
    // never given twice, whatever the printer.
    std::optional<std::uint32_t> addJob(const JobSubmission& job);
    // Command 0 stores the status and status text of `info` (level 1); JOB_CONTROL_DELETE
    // removes the job. ERROR_INVALID_PARAMETER for a job that is gone, ERROR_INVALID_PRINTER_COMMAND
    // for other commands.
    bool setJob(std::uint32_t jobId, const JobInfo1* info, std::uint32_t command);
    std::filesystem::path jobFolder(std::uint32_t jobId) const;
    std::filesystem::path jobDataPath(std::uint32_t jobId) const { return jobFolder(jobId) / "data.spl"; }
    // A document started and ended on the printer (no data is written to it): false, with
    // ERROR_INVALID_HANDLE, once the printer is gone. No record of the documents is kept.
    bool startDoc(std::u16string_view documentName, std::u16string_view datatype);
    bool endDoc();
    std::filesystem::path driverFolder() const;
    std::filesystem::path folder() const { return folder_; }

private:
    Printer(std::u16string name, std::filesystem::path folder) : name_(std::move(name)), folder_(std::move(folder)) {}

    std::u16string name_;
    std::filesystem::path folder_;
};

// A job's data opened for reading by its name "<printer>, Job <id>". Reads what is there (a
// FIFO may hold a reader until the writer goes on) and 0 bytes at the end.
class JobData {
public:
    static std::optional<JobData> open(std::u16string_view name);
    // Data that is already open (the descriptor is owned from here on).
    static JobData adopt(int fd, std::uint32_t jobId) { return JobData(fd, jobId); }
    JobData(JobData&& other) noexcept
        : fd_(std::exchange(other.fd_, -1)), jobId_(other.jobId_), stillSpooling_(other.stillSpooling_)
    {
    }
    JobData& operator=(JobData&&) = delete;
    JobData(const JobData&) = delete;
    ~JobData();

    // False (and the last error) when reading fails; `got` is 0 at the end of the data.
    // Data still being spooled can keep a read waiting; `stop`, asked every few tens of
    // milliseconds meanwhile, ends that wait with ERROR_PRINT_CANCELLED.
    bool read(void* buffer, std::uint32_t size, std::uint32_t& got, const std::function<bool()>& stop = {});
    std::uint32_t jobId() const noexcept { return jobId_; }

private:
    JobData(int fd, std::uint32_t jobId);
    int fd_ = -1;
    std::uint32_t jobId_ = 0;
    bool stillSpooling_ = false;  // a pipe the job is written into: a read can wait
};

} // namespace prn
