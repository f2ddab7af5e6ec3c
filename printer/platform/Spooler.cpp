/*
 * Keeps printers and their jobs as files under one spool folder, so that separate processes share
 * them through the file system. A printer is a folder with a JSON record; a change to it takes the
 * printer's lock, loads the record, alters it and writes it back atomically, while readers load it
 * without the lock. Jobs are subfolders with their own record, lock and data, numbered from one
 * counter for the whole spool folder. JobData finds a job by its data name and reads the data from
 * a file, or from a pipe that is still being filled.
 */
#include "Spooler.h"

#include "AtomicFile.h"
#include "Folders.h"
#include "LastError.h"
#include "WideText.h"

#include "platform/emf/ByteView.h"

#include <boost/json.hpp>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>

namespace prn {

namespace json = boost::json;

namespace {

// Job records are stored with this mode too; there it is the owner-only job folder that keeps
// other users out.
constexpr mode_t PRINTER_FILE_MODE = 0644;
constexpr std::size_t MAX_PLAIN_FOLDER_NAME = 200;
constexpr const char* PRINTER_FILE = "printer.json";
constexpr const char* LOCK_FILE = "printer.lock";
constexpr const char* JOB_FILE = "job.json";
constexpr const char* JOB_LOCK_FILE = "job.lock";

std::string hexOf(const std::string& bytes)
{
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out += hex[b >> 4];
        out += hex[b & 0xF];
    }
    return out;
}

// Undoes hexOf, so letters must be lowercase: "0aff" gives the bytes 0x0A 0xFF, while "0AFF", an
// odd length or any other character gives nothing.
std::optional<std::string> bytesOfHex(std::string_view hex)
{
    if (hex.size() % 2)
        return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        int value = 0;
        for (char c : hex.substr(i, 2)) {
            int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
            if (digit < 0)
                return std::nullopt;
            value = value * 16 + digit;
        }
        out += static_cast<char>(value);
    }
    return out;
}

// A missing key and a value of another type both read as empty text, so callers cannot tell them
// from a stored empty string.
std::u16string textOf(const json::object& o, const char* key)
{
    auto* v = o.if_contains(key);
    return v && v->is_string() ? toUtf16(std::string_view(v->as_string())) : std::u16string();
}

json::value valueToJson(const PrinterValue& value)
{
    json::object o;
    switch (value.type) {
    case ValueType::String:
        o["type"] = "REG_SZ";
        // The text is cut at its first NUL and stored without it; PrinterValue::text puts the NUL
        // back when the value is loaded.
        o["data"] = toUtf8(textOfUtf16Bytes(value.bytes));
        break;
    case ValueType::Dword:
        if (value.bytes.size() == 4) {
            o["type"] = "REG_DWORD";
            o["data"] = emf::ByteView(value.bytes).u32(0);
            break;
        }
        // A number that is not exactly 4 bytes long has no REG_DWORD form. Its bytes are kept as
        // hex instead, and it comes back with the type Binary.
        [[fallthrough]];
    case ValueType::Binary:
        o["type"] = "REG_BINARY";
        o["data"] = hexOf(value.bytes);
        break;
    }
    return o;
}

std::optional<PrinterValue> valueFromJson(const json::value& v)
{
    const auto* o = v.if_object();
    if (!o)
        return std::nullopt;
    auto* type = o->if_contains("type");
    auto* data = o->if_contains("data");
    if (!type || !type->is_string() || !data)
        return std::nullopt;
    if (*type == "REG_SZ" && data->is_string())
        return PrinterValue::text(toUtf16(std::string_view(data->as_string())));
    // The parser holds integers as signed where they fit, although valueToJson stored an unsigned
    // one, so both kinds are accepted. The range is checked before the number is narrowed to 32
    // bits.
    if (*type == "REG_DWORD" && (data->is_uint64() || data->is_int64())) {
        auto n = data->to_number<std::int64_t>();
        if (n < 0 || n > 0xFFFFFFFFll)
            return std::nullopt;
        return PrinterValue::dword(static_cast<std::uint32_t>(n));
    }
    if (*type == "REG_BINARY" && data->is_string()) {
        if (auto bytes = bytesOfHex(data->as_string()))
            return PrinterValue{ValueType::Binary, *bytes};
    }
    return std::nullopt;
}

std::optional<json::object> loadObject(const std::filesystem::path& path)
{
    auto text = readWholeFile(path);
    if (!text)
        return std::nullopt;
    json::error_code error;
    // Parsing with an error code turns a damaged file into ERROR_INVALID_DATA instead of an
    // exception.
    json::value v = json::parse(*text, error);
    if (error || !v.is_object()) {
        setLastError(ERROR_INVALID_DATA);
        return std::nullopt;
    }
    return v.as_object();
}

void putChangeableInfo(json::object& o, const PrinterInfo2& info)
{
    // Name and port are left out on purpose of this shared part: the folder name is derived from
    // the printer's name, and Printer::open compares the stored name with the one asked for, so
    // setInfo2 must not alter it.
    o["driver"] = toUtf8(info.driverName);
    o["printProcessor"] = toUtf8(info.printProcessor);
    o["printProcessorFile"] = toUtf8(info.printProcessorFile);
    o["datatype"] = toUtf8(info.datatype);
    o["parameters"] = toUtf8(info.parameters);
    o["attributes"] = info.attributes;
}

bool storeObject(const std::filesystem::path& path, const json::object& o)
{
    return writeFileAtomically(path, json::serialize(o) + "\n", PRINTER_FILE_MODE);
}

// Changes printer.json under the printer's lock.
template <class Change>
bool changePrinter(const std::filesystem::path& folder, Change change)
{
    // The lock has to span load, change and store. Two processes that loaded the same record would
    // otherwise each write back their own change, and the later write would drop the earlier one.
    FileLock lock(folder / LOCK_FILE);
    if (!lock)
        return false;
    auto o = loadObject(folder / PRINTER_FILE);
    if (!o)
        return false;
    // A change that returns false leaves the file as it was.
    if (!change(*o))
        return false;
    return storeObject(folder / PRINTER_FILE, *o);
}

// A document begins and ends only on a printer that is still there. Nothing is written: a
// record of the documents would be one file every user's jobs append their titles to.
bool printerStillThere(const std::filesystem::path& folder)
{
    // A record that cannot be read or parsed counts as a printer that is gone, and the error from
    // loading is replaced below.
    if (loadObject(folder / PRINTER_FILE))
        return true;
    setLastError(ERROR_INVALID_HANDLE);
    return false;
}

} // namespace

std::u16string textOfUtf16Bytes(const std::string& bytes)
{
    emf::ByteView view(bytes);
    std::u16string text;
    // Comparing i + 1 keeps an empty string from wrapping around in size() - 1, and leaves out an
    // odd last byte: 5 bytes give at most 2 units.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        char16_t unit = view.u16(i);
        if (unit == 0)
            break;
        text += unit;
    }
    return text;
}

PrinterValue PrinterValue::text(std::u16string_view value)
{
    PrinterValue v{ValueType::String, {}};
    for (char16_t unit : value)
        emf::putU16(v.bytes, unit);
    // The NUL is part of the value, so "ab" takes 6 bytes and empty text takes 2.
    emf::putU16(v.bytes, 0);
    return v;
}

PrinterValue PrinterValue::dword(std::uint32_t value)
{
    PrinterValue v{ValueType::Dword, {}};
    emf::putU32(v.bytes, value);
    return v;
}

std::optional<std::filesystem::path> spoolRoot()
{
    // A variable that is set but not absolute gives nothing instead of the default folder. A
    // relative path would mean a different spool folder for each working directory.
    if (const char* root = std::getenv("VL_SPOOL_ROOT")) {
        std::filesystem::path path(root);
        if (path.is_absolute())
            return path;
        return std::nullopt;
    }
    return commonAppDataFolder() / "Vellomar" / "Spool";
}

std::optional<std::filesystem::path> printerDriverDirectory()
{
    if (auto root = spoolRoot())
        return *root / "drivers";
    return std::nullopt;
}

std::string escapePrinterName(std::u16string_view name)
{
    std::string utf8 = toUtf8(name);
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : utf8) {
        // Dots, slashes and the percent sign itself are escaped, so a name cannot lead out of the
        // printers folder and an escape cannot be confused with plain text: "Lab 2/a" becomes
        // "Lab%202%2Fa".
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    // The limit applies to the escaped length, not to the name's own: 67 spaces escape to 201
    // characters and are hashed. A hash cannot be turned back into the name, which is why the
    // record holds the name as well.
    if (out.size() > MAX_PLAIN_FOLDER_NAME)
        return "h" + sha256Hex(utf8);
    return out;
}

std::optional<Printer> Printer::open(std::u16string_view name)
{
    auto root = spoolRoot();
    if (name.empty() || name.size() > MAX_PRINTER_NAME || !root) {
        setLastError(ERROR_INVALID_PRINTER_NAME);
        return std::nullopt;
    }
    auto folder = *root / "printers" / escapePrinterName(name);
    auto o = loadObject(folder / PRINTER_FILE);
    // The name in the record decides, not the folder: a folder that holds another printer's record
    // is not opened under this name.
    if (!o || textOf(*o, "name") != name) {
        setLastError(ERROR_INVALID_PRINTER_NAME);
        return std::nullopt;
    }
    return Printer(std::u16string(name), folder);
}

bool Printer::install(const PrinterInfo2& info, const std::map<std::u16string, PrinterValue>& values)
{
    auto root = spoolRoot();
    if (info.printerName.empty() || info.printerName.size() > MAX_PRINTER_NAME || !root) {
        setLastError(ERROR_INVALID_PRINTER_NAME);
        return false;
    }
    auto folder = *root / "printers" / escapePrinterName(info.printerName);
    std::error_code error;
    std::filesystem::create_directories(folder / "jobs", error);
    std::filesystem::create_directories(folder / "driver", error);
    if (error) {
        setLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    // The record is built from nothing, so installing over an existing printer drops stored values
    // that are not in the given map, counters included. Its job folders stay.
    json::object o;
    o["name"] = toUtf8(info.printerName);
    o["port"] = toUtf8(info.portName);
    putChangeableInfo(o, info);
    json::object v;
    for (const auto& [valueName, value] : values)
        v[toUtf8(valueName)] = valueToJson(value);
    o["values"] = std::move(v);
    // The lock file lives in the printer's folder, so the folders have to exist before it can be
    // taken.
    FileLock lock(folder / LOCK_FILE);
    return lock && storeObject(folder / PRINTER_FILE, o);
}

std::optional<PrinterInfo2> Printer::info2() const
{
    auto o = loadObject(folder_ / PRINTER_FILE);
    if (!o)
        return std::nullopt;
    PrinterInfo2 info;
    info.printerName = textOf(*o, "name");
    info.portName = textOf(*o, "port");
    info.driverName = textOf(*o, "driver");
    info.printProcessor = textOf(*o, "printProcessor");
    info.printProcessorFile = textOf(*o, "printProcessorFile");
    info.datatype = textOf(*o, "datatype");
    info.parameters = textOf(*o, "parameters");
    if (auto* a = o->if_contains("attributes"); a && a->is_number())
        info.attributes = static_cast<std::uint32_t>(a->to_number<std::int64_t>());
    return info;
}

bool Printer::setInfo2(const PrinterInfo2& info)
{
    return changePrinter(folder_, [&](json::object& o) {
        putChangeableInfo(o, info);
        return true;
    });
}

std::optional<PrinterValue> Printer::value(std::u16string_view valueName) const
{
    auto o = loadObject(folder_ / PRINTER_FILE);
    if (!o)
        return std::nullopt;
    auto* values = o->if_contains("values");
    const json::value* v = values && values->is_object() ? values->as_object().if_contains(toUtf8(valueName)) : nullptr;
    // A value that is absent and one whose stored form cannot be decoded end alike, with
    // ERROR_FILE_NOT_FOUND. A printer record that fails to load has already returned above with
    // its own error.
    std::optional<PrinterValue> result = v ? valueFromJson(*v) : std::nullopt;
    if (!result)
        setLastError(ERROR_FILE_NOT_FOUND);
    return result;
}

bool Printer::setValue(std::u16string_view valueName, const PrinterValue& value)
{
    return changePrinter(folder_, [&](json::object& o) {
        // Indexing adds a null for a missing key, so this one test covers both an absent entry and
        // one of the wrong type before as_object is used.
        if (!o["values"].is_object())
            o["values"] = json::object();
        o["values"].as_object()[toUtf8(valueName)] = valueToJson(value);
        return true;
    });
}

std::optional<std::uint32_t> Printer::takeCounter(std::u16string_view valueName)
{
    // Receives the number before the increment. With 7 stored the caller gets 7 and 8 is written;
    // without a usable value the caller gets 0 and 1 is written.
    std::uint32_t count = 0;
    bool ok = changePrinter(folder_, [&](json::object& o) {
        if (!o["values"].is_object())
            o["values"] = json::object();
        auto& values = o["values"].as_object();
        const std::string key = toUtf8(valueName);
        // The length decides, not the type: a REG_BINARY value "07000000" also reads as 7, and is
        // then stored back as the REG_DWORD 8.
        if (auto* v = values.if_contains(key)) {
            auto stored = valueFromJson(*v);
            if (stored && stored->bytes.size() == 4)
                count = emf::ByteView(stored->bytes).u32(0);
        }
        values[key] = valueToJson(PrinterValue::dword(count + 1));
        return true;
    });
    // The number is handed out only when its successor was stored, since otherwise the next caller
    // would get it again.
    if (!ok)
        return std::nullopt;
    return count;
}

std::u16string jobDataName(std::u16string_view printerName, std::uint32_t jobId)
{
    return std::u16string(printerName) + u", Job " + toUtf16(std::to_string(jobId));
}

std::filesystem::path Printer::jobFolder(std::uint32_t jobId) const { return folder_ / "jobs" / std::to_string(jobId); }

std::optional<JobInfo1> Printer::job(std::uint32_t jobId) const
{
    auto o = loadObject(jobFolder(jobId) / JOB_FILE);
    if (!o) {
        setLastError(ERROR_INVALID_PARAMETER);
        return std::nullopt;
    }
    JobInfo1 info;
    info.jobId = jobId;
    info.printerName = name_;
    info.userName = textOf(*o, "user");
    info.document = textOf(*o, "document");
    info.datatype = textOf(*o, "datatype");
    if (auto* s = o->if_contains("status"); s && s->is_number())
        info.status = static_cast<std::uint32_t>(s->to_number<std::int64_t>());
    // addJob and setJob write null for no text, so a stored empty string stays a real, though
    // empty, status text.
    if (auto* t = o->if_contains("statusText"); t && t->is_string())
        info.statusText = toUtf16(std::string_view(t->as_string()));
    return info;
}

std::optional<std::string> Printer::jobDeviceMode(std::uint32_t jobId) const
{
    auto o = loadObject(jobFolder(jobId) / JOB_FILE);
    if (!o)
        return std::nullopt;
    // A device mode that is missing or is not valid hex gives empty bytes, like a job submitted
    // without one. Nothing is returned only when the job's record cannot be loaded.
    auto* d = o->if_contains("devmode");
    if (!d || !d->is_string())
        return std::string();
    return bytesOfHex(d->as_string()).value_or(std::string());
}

std::optional<std::uint32_t> Printer::addJob(const JobSubmission& job)
{
    // Ids are unique in the whole spool folder, as a spooler's are, so a job is found by its id.
    const auto root = folder_.parent_path().parent_path();
    std::uint32_t id = 0;
    {
        // The block ends the lock as soon as the counter has moved on. The folder work after it
        // needs no shared lock, because the id already belongs to this call alone.
        FileLock lock(root / "jobs.lock");
        if (!lock)
            return std::nullopt;
        // from_chars leaves id at 0 when it finds no number and stops at the newline after one, so
        // a missing or unreadable counter starts at 1.
        const auto stored = readWholeFile(root / "jobs.counter");
        if (stored)
            std::from_chars(stored->data(), stored->data() + stored->size(), id);
        if (id == 0)
            id = 1;
        // The next id is stored before this one is used: with 41 in the file, 42 is written and
        // this job gets 41. If a later step fails, 41 is skipped and not given out again.
        if (!writeFileAtomically(root / "jobs.counter", std::to_string(id + 1) + "\n", PRINTER_FILE_MODE))
            return std::nullopt;
    }
    const auto folder = jobFolder(id);
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    // The job (its title, data and lock) is its user's and the spooler's only.
    if (!error)
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all, error);
    if (error) {
        setLastError(errorFromErrno(error.value()));
        return std::nullopt;
    }
    // Made now, so that it is handed to the job's user with the rest of the folder.
    if (!FileLock(folder / JOB_LOCK_FILE))
        return std::nullopt;
    json::object o;
    o["printer"] = toUtf8(name_);
    o["user"] = toUtf8(job.userName);
    o["document"] = toUtf8(job.document);
    o["datatype"] = toUtf8(job.datatype);
    o["status"] = 0;
    o["statusText"] = nullptr;
    o["devmode"] = hexOf(job.deviceMode);
    if (!storeObject(folder / JOB_FILE, o))
        return std::nullopt;
    // The data file comes after the record, because JobData::open looks the job up before it opens
    // the data. Its kind matters later: JobData takes a FIFO as the sign that the job is still
    // being spooled.
    if (job.spooledThroughPipe) {
        if (::mkfifo((folder / "data.spl").c_str(), 0600) != 0) {
            setLastError(errorFromErrno(errno));
            return std::nullopt;
        }
    } else if (!writeFileAtomically(folder / "data.spl", std::string(), 0600)) {
        return std::nullopt;
    }
    return id;
}

bool Printer::setJob(std::uint32_t jobId, const JobInfo1* info, std::uint32_t command)
{
    const auto folder = jobFolder(jobId);
    std::error_code missing;
    // Checked before the lock, so that a job that is gone gives ERROR_INVALID_PARAMETER and not an
    // error from taking the lock.
    if (!std::filesystem::is_directory(folder, missing)) {
        setLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    // The job's own lock, in its folder: only the job's user (and root) can take it.
    FileLock lock(folder / JOB_LOCK_FILE);
    if (!lock)
        return false;
    auto o = loadObject(folder / JOB_FILE);
    // Another process may have deleted the job between the folder check and the moment the lock
    // was taken.
    if (!o) {
        setLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    // Handled before info is looked at, since deleting needs none and it may be null here.
    if (command == JOB_CONTROL_DELETE) {
        std::error_code error;
        std::filesystem::remove_all(folder, error);
        if (error) {
            setLastError(errorFromErrno(error.value()));
            return false;
        }
        return true;
    }
    // A command other than 0 is refused even when info is given: command 1 gives
    // ERROR_INVALID_PRINTER_COMMAND, command 0 without info gives ERROR_INVALID_PARAMETER. Of info
    // only the status and its text are stored; the other fields are ignored.
    if (command != 0 || !info) {
        setLastError(command != 0 ? ERROR_INVALID_PRINTER_COMMAND : ERROR_INVALID_PARAMETER);
        return false;
    }
    (*o)["status"] = info->status;
    if (info->statusText)
        (*o)["statusText"] = toUtf8(*info->statusText);
    else
        (*o)["statusText"] = nullptr;
    return storeObject(folder / JOB_FILE, *o);
}

bool Printer::startDoc(std::u16string_view, std::u16string_view) { return printerStillThere(folder_); }

bool Printer::endDoc() { return printerStillThere(folder_); }

std::optional<Printer> Printer::ofJob(std::uint32_t jobId)
{
    auto root = spoolRoot();
    std::error_code error;
    if (!root || !std::filesystem::is_directory(*root / "printers", error)) {
        setLastError(ERROR_INVALID_PARAMETER);
        return std::nullopt;
    }
    for (const auto& entry : std::filesystem::directory_iterator(*root / "printers", error)) {
        // An id does not tell its printer, so each printer folder is tried in turn. Ids are shared
        // by the whole spool folder, so the first record found is the job's. Its printer name then
        // goes through open, which fails if that printer's own record is gone.
        auto o = loadObject(entry.path() / "jobs" / std::to_string(jobId) / JOB_FILE);
        if (o)
            return open(textOf(*o, "printer"));
    }
    setLastError(ERROR_INVALID_PARAMETER);
    return std::nullopt;
}

std::optional<JobData> JobData::open(std::u16string_view name)
{
    static constexpr std::u16string_view marker = u", Job ";
    // The last marker counts, because a printer's name may contain one itself: "A, Job 1, Job 7"
    // is job 7 of the printer "A, Job 1".
    const auto at = name.rfind(marker);
    const auto digits = at == std::u16string_view::npos ? std::u16string_view() : name.substr(at + marker.size());
    std::uint32_t jobId = 0;
    // A name without the marker leaves digits empty and is refused here, so the position is known
    // to be valid when the printer's name is cut out below. Ten digits are the length of the
    // largest 32-bit number, 4294967295.
    bool number = !digits.empty() && digits.size() <= 10;
    for (char16_t c : digits) {
        if (c < u'0' || c > u'9') {
            number = false;
            break;
        }
        jobId = jobId * 10 + static_cast<std::uint32_t>(c - u'0');
    }
    if (!number) {
        setLastError(ERROR_INVALID_PRINTER_NAME);
        return std::nullopt;
    }
    auto printer = Printer::open(name.substr(0, at));
    if (!printer)
        return std::nullopt;
    if (!printer->job(jobId))
        return std::nullopt;
    // On a FIFO this call waits until a writer has opened the other end.
    const int fd = ::open(printer->jobDataPath(jobId).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        setLastError(errorFromErrno(errno));
        return std::nullopt;
    }
    return JobData(fd, jobId);
}

JobData::JobData(int fd, std::uint32_t jobId) : fd_(fd), jobId_(jobId)
{
    struct stat status {};
    // Taken from the descriptor itself, so it holds for adopted data as well. If fstat fails the
    // data is treated as a plain file, and read does not ask stop.
    stillSpooling_ = ::fstat(fd_, &status) == 0 && S_ISFIFO(status.st_mode);
}

JobData::~JobData()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool JobData::read(void* buffer, std::uint32_t size, std::uint32_t& got, const std::function<bool()>& stop)
{
    got = 0;
    if (stop && stillSpooling_) {
        // A regular file is always readable; only a pipe the job is still spooled into waits.
        static constexpr int kStopCheckMs = 50;
        pollfd ready{fd_, POLLIN, 0};
        for (;;) {
            // Wakes at least every 50 ms so that stop is asked even when no data comes. A writer
            // that closes its end also makes poll return above 0; the read below then finds the
            // end of the data.
            const int n = ::poll(&ready, 1, kStopCheckMs);
            if (n > 0)
                break;
            // An interrupted poll is treated like a timeout: stop is asked and the wait goes on.
            if (n < 0 && errno != EINTR) {
                setLastError(errorFromErrno(errno));
                return false;
            }
            if (stop()) {
                setLastError(ERROR_PRINT_CANCELLED);
                return false;
            }
        }
    }
    for (;;) {
        // May deliver fewer bytes than asked for, so a caller repeats the call until got is 0.
        // Only an interrupted read is tried again here.
        const ssize_t n = ::read(fd_, buffer, size);
        if (n >= 0) {
            got = static_cast<std::uint32_t>(n);
            return true;
        }
        if (errno != EINTR) {
            setLastError(errorFromErrno(errno));
            return false;
        }
    }
}

std::filesystem::path Printer::driverFolder() const { return folder_ / "driver"; }

} // namespace prn
