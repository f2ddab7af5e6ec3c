/*
 * Reads a zip archive back in two independent ways, through Compress::Unzip and through a Python
 * child process, and sets TZ for the lifetime of a LocalZone object. Both readers key their map by
 * entry name, so when an archive repeats a name only its last entry is left.
 */
#include "shared/foundation/tests/ZipTestSupport.h"

#include "shared/foundation/Unzip.h"
#include "shared/foundation/tests/ProcessRunner.h"

#include <cstdlib>
#include <ctime>
#include <stdexcept>

namespace testsupport {

std::map<std::string, ReadEntry> readWithUnzip(const boost::filesystem::path& archive)
{
    std::map<std::string, ReadEntry> entries;
    Compress::Unzip unzip(archive);
    const bool complete = unzip.extractAll(
        [&](const boost::filesystem::path& path, const MemBuffer<0>& data, std::int64_t time) {
            entries[path.string()] = {std::string(reinterpret_cast<const char*>(data.data()), data.size()), time};
        });
    if (!complete)
        throw std::runtime_error("extractAll did not reach the end of " + archive.string());
    return entries;
}

std::map<std::string, std::string> readWithPython(const boost::filesystem::path& archive)
{
    // Writes name length, name, data length, data for each entry, as decimal headers.
    static const char* script = R"(
import sys, zipfile
out = sys.stdout.buffer
with zipfile.ZipFile(sys.argv[1]) as z:
    for info in z.infolist():
        name = info.filename.encode('utf-8' if info.flag_bits & 0x800 else 'cp437')
        data = z.read(info)
        out.write(b'%d\n' % len(name) + name + b'%d\n' % len(data) + data)
)";
    const std::string out = runOk({testsupport::python(), "-c", script, archive.string()});
    std::map<std::string, std::string> entries;
    std::size_t pos = 0;
    // Reads one length-prefixed value at pos and moves pos past it. With "3\nabc" at pos 0, eol is
    // 1, length is 3, the value is "abc" and pos becomes 5.
    auto field = [&]() {
        const std::size_t eol = out.find('\n', pos);
        const std::size_t length = std::stoull(out.substr(pos, eol - pos));
        std::string value = out.substr(eol + 1, length);
        pos = eol + 1 + length;
        return value;
    };
    while (pos < out.size()) {
        // The name needs its own statement: in entries[field()] = field() C++17 evaluates the
        // right side first and would swap name and data.
        std::string name = field();
        entries[name] = field();
    }
    return entries;
}

LocalZone::LocalZone(const char* zone)
{
    const char* old = std::getenv("TZ");
    hadOld_ = old != nullptr;
    // Copied now, because the setenv below may invalidate the pointer from getenv.
    if (old)
        old_ = old;
    setenv("TZ", zone, 1);
    tzset();
}

LocalZone::~LocalZone()
{
    // An unset TZ and an empty one mean different things to the C library, hence the separate
    // flag.
    if (hadOld_)
        setenv("TZ", old_.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

} // namespace testsupport
