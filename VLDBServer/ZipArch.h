#pragma once

#include "VLDBServer/DBProgressCallback.h"
#include "VLDBServer/TempPath.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Compress {
class Zip;
}

namespace DBServer {

// The archive entry name of a file below folder: its relative path with backslashes as
// separators (the archive format's), preceded by the folder's own last name and a
// backslash when withFolderName is set. A trailing separator of the folder is no name.
std::string entryName(const std::string& folder, const std::string& file, bool withFolderName);

// The relative path an archive entry extracts to, with "/" separators; throws
// DB::DBExc "Decompression failed: invalid entry name \"<name>\"" for a name that could
// leave the target folder: empty, absolute, with a leading separator, a drive prefix,
// a "." or ".." component or a control character.
std::string entryTarget(const std::string& name);

// The names of an archive's entries, read from its directory without extracting.
std::vector<std::string> archiveEntryNames(const std::string& archive);

// Writes or reads a backup archive (zip, level 3, entry times = the files' last-write
// times), reporting progress within a share of the whole operation.
//
// For writing, path is the archive file; for reading, the folder the archive is
// extracted into. Either is removed when the ZipArch ends, unless released: an
// interrupted archive or extraction leaves nothing behind.
class ZipArch {
public:
    explicit ZipArch(std::string path);
    // Closes the archive quietly (an unfinished one is removed anyway).
    ~ZipArch();
    ZipArch(const ZipArch&) = delete;
    ZipArch& operator=(const ZipArch&) = delete;

    // True for a file name that is not part of the data (a writer's temporary file).
    using SkipName = std::function<bool(const std::string&)>;

    // Adds every regular file under folder, except names skip accepts; the first call
    // creates the archive (mode 0600, replacing a file at the path). A folder that does
    // not exist adds nothing; a file or folder that vanishes during the walk is left
    // out. Throws DB::DBCancelled when the receiver's operation is cancelled.
    void zip(const std::string& folder, bool withFolderName, const std::string& prefix, DB::DBProgressCallback* receiver,
             int share, const SkipName& skip = {});
    // Extracts every entry of the archive below path, keeping the entries' times. Every
    // entry name is checked before anything is written.
    void unzip(const std::string& archive, DB::DBProgressCallback* receiver, int share);
    // Finishes the archive; throws when its directory cannot be written.
    void close();
    void release() { path_.release(); }
    const std::string& path() const { return path_.path(); }

private:
    TempPath path_;
    std::unique_ptr<Compress::Zip> zip_;
};

} // namespace DBServer
