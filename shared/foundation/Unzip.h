#pragma once

#include "shared/foundation/MemBuffer.h"

#include <boost/filesystem/path.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace Compress {

namespace detail {
class EntryReader;
}

// A zip archive open for reading, entry by entry in central-directory order.
//
// Entry names are checked before anything is handed out: an absolute name, a name with
// a ".." component (split on "/" and "\") or a name holding a NUL byte throws ZipExc,
// so no entry can address anything outside the folder it is restored to. Every entry's
// CRC-32 is checked; a mismatch throws. A declared size drives no allocation beyond
// what the entry's compressed bytes in the archive could expand to.
class Unzip {
public:
    // Receives the entry's relative path, its bytes (valid only during the call: the
    // buffer is reused) and its time in seconds since 1970 UTC.
    using EntryHandler = std::function<void(const boost::filesystem::path&, const MemBuffer<0>&, std::int64_t)>;
    // Called after an entry was written below the target folder: the entry's relative
    // path, the path written and the entry's time (already set on the file).
    using ExtractedHandler =
        std::function<void(const boost::filesystem::path&, const boost::filesystem::path&, std::int64_t)>;

    // Entries at or above this size cannot be held in memory by extractAll(); stream
    // them with extractAllTo().
    static constexpr std::uint64_t kMaxInMemoryEntry = 0x7FFFFFFFull;

    explicit Unzip(const boost::filesystem::path& archive);
    ~Unzip();
    Unzip(const Unzip&) = delete;
    Unzip& operator=(const Unzip&) = delete;

    std::uint64_t totalFiles() const;

    // Hands every entry, read whole into one reused buffer, to `handler` (an empty
    // handler throws std::bad_function_call). Folder entries come with zero bytes.
    // Returns true when the end of the archive was reached; false (with a warning in the
    // log) when the archive's directory could not be walked, e.g. an archive without
    // entries. A failing entry throws; entries handed over before it stay handed over.
    bool extractAll(const EntryHandler& handler);

    // Streams every entry through a 1 MiB buffer into a file below `targetFolder`
    // (folders made as needed, folder entries made as folders), sets the entry's time
    // on it and then calls `afterEach` when set. Memory stays bounded whatever the
    // entries' sizes. Results and failures as extractAll().
    bool extractAllTo(const boost::filesystem::path& targetFolder, const ExtractedHandler& afterEach);

private:
    struct Entry;
    bool forEachEntry(const std::function<void(const Entry&)>& action);
    void readEntryInto(const Entry& entry, MemBuffer<0>& buffer);
    void streamEntryTo(const Entry& entry, const boost::filesystem::path& target);
    std::unique_ptr<detail::EntryReader> openEntry(const Entry& entry);
    void closeEntry(const Entry& entry, detail::EntryReader& reader);
    std::size_t readEntry(const Entry& entry, detail::EntryReader& reader, unsigned char* out, std::size_t want);

    // The compressed bytes of the open entry, read from the archive itself: minizip's
    // own raw read copies them byte by byte and computes a CRC-32 over them that nothing
    // uses, which cost as much as the inflating.
    struct RawRange {
        int fd = -1;
        std::uint64_t at = 0;
        std::uint64_t end = 0;
    };
    static int readRaw(void* range, unsigned char* buffer, unsigned count);

    void* handle_ = nullptr; // minizip's unzFile
    RawRange raw_;
    bool entryOpen_ = false;
    std::uint64_t archiveSize_ = 0;
    std::string path_;
};

} // namespace Compress
