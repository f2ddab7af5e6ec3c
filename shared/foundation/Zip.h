#pragma once

#include <boost/filesystem/path.hpp>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace Compress {

// A zip archive open for adding entries. Entries are deflated at the level given to the
// constructor (zlib's scale: -1 for zlib's default, 0 to 9); entry names are stored as
// given (UTF-8 bytes, the format's UTF-8 flag not set). Files of 0xFFFFFFFF bytes or
// more get Zip64 records.
//
// close() writes the central directory and reports a failure to do so; an archive is
// complete only after close() returned. The destructor closes silently when close() was
// not called (e.g. while an exception unwinds). Every failure throws ZipExc.
class Zip {
public:
    // Creates the archive when nothing exists at the path (or an empty file does);
    // otherwise opens the archive there for appending: its entries stay and an entry of
    // an existing name is not replaced. A failing status query of the path throws its
    // boost::filesystem error.
    Zip(const boost::filesystem::path& archive, int level);
    ~Zip();
    Zip(const Zip&) = delete;
    Zip& operator=(const Zip&) = delete;

    // Adds the file's bytes under `name`, streamed through one 1 MiB buffer.
    // `modTime` (seconds since 1970 UTC) becomes the entry's DOS local time; 0 for none.
    // A read error part-way throws; the archive stays usable for further entries.
    void addFile(const std::string& name, const boost::filesystem::path& file, std::int64_t modTime);

    // Adds `count` bytes from `data` under `name`, without a time.
    void addFileFromData(const std::string& name, const void* data, std::uint32_t count);

    // Adds every regular file directly inside `folder` as prefix + file name, without a
    // time, in the order the file system lists them; subfolders are not entered. A
    // symbolic link is skipped with a warning in the log, never followed (log folders
    // are open to every user, who could link any file of ours into the archive). After
    // each file `goOn` (when set) is asked; false stops at once and returns false.
    // Returns true when the whole folder was added. A folder that cannot be listed
    // throws its boost::filesystem error.
    bool addFilesInDir(const boost::filesystem::path& folder, const std::string& prefix,
                       const std::function<bool()>& goOn);

    // Writes the central directory and closes the archive. Throws when that fails; the
    // object takes no more entries afterwards in either case.
    void close();

private:
    void openEntry(const std::string& name, std::uint32_t dosTime, bool zip64);
    void writeToEntry(const std::string& name, const void* data, std::uint32_t count);
    void closeEntry(const std::string& name);
    void addOpenFile(const std::string& name, std::FILE* in, const boost::filesystem::path& file,
                     std::int64_t modTime);
    void* requireOpen() const;

    void* handle_ = nullptr; // minizip's zipFile
    int level_;
    std::string path_;
};

} // namespace Compress
