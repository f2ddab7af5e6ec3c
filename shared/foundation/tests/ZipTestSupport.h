#pragma once

// Shared pieces of the zip tests: archives read back into a map, Python's zipfile as
// the independent reader, and a fixed local time zone with daylight saving.
#include "shared/foundation/MemBuffer.h"

#include <boost/filesystem/path.hpp>

#include <cstdint>
#include <map>
#include <string>

namespace testsupport {

struct ReadEntry {
    std::string bytes;
    std::int64_t time = 0;
};

// Every entry of the archive through Compress::Unzip::extractAll, by name.
std::map<std::string, ReadEntry> readWithUnzip(const boost::filesystem::path& archive);

// Every entry of the archive as Python's zipfile reads it: name -> bytes.
std::map<std::string, std::string> readWithPython(const boost::filesystem::path& archive);

// Sets TZ for this process and the tools it starts; restores the old zone at the end.
class LocalZone {
public:
    explicit LocalZone(const char* zone);
    ~LocalZone();
    LocalZone(const LocalZone&) = delete;
    LocalZone& operator=(const LocalZone&) = delete;

private:
    std::string old_;
    bool hadOld_;
};

} // namespace testsupport
