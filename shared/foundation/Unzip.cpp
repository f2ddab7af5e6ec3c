/*
 * Walks the entries of a zip archive and delivers their contents in a memory buffer or as files
 * below a target folder. minizip reads the directory and locates the data of an entry; the
 * compressed bytes then come through a second descriptor into an EntryReader. Both extract methods
 * pass an action to forEachEntry, which calls it while minizip stands on the entry, so openEntry
 * must run inside that call. Between openEntry and closeEntry the shared raw_ range belongs to
 * that one entry, so entries are read strictly one after the other.
 */
#include "shared/foundation/Unzip.h"

#include "shared/foundation/DosTime.h"
#include "shared/foundation/Log.h"
#include "shared/foundation/UnzipEntryReader.h"
#include "shared/foundation/ZipExc.h"

#include <boost/filesystem/operations.hpp>

#include <minizip/unzip.h>

#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

namespace Compress {

// What the walk knows about an entry. The sizes already have their Zip64 values where the extra
// field supplied them, and time is a Unix time.
struct Unzip::Entry {
    std::string name;
    boost::filesystem::path relPath;
    std::uint64_t size = 0;
    std::int64_t time = 0;
    bool isFolder = false;
    int method = 0;
    std::uint32_t crc = 0;
    bool encrypted = false;
    std::uint64_t compressedSize = 0;
};

namespace {

constexpr std::size_t kNameBuffer = 4096;
// The zip format stores the length of the extra field in 16 bits, so it fits at its largest.
constexpr std::size_t kExtraBuffer = 65536;
constexpr std::uint64_t kNoSize32 = 0xFFFFFFFFull;
constexpr std::uint64_t kMaxDeflateRatio = 1032;
constexpr std::uint32_t kReadChunk = 1048576;

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

unzFile asUnz(void* handle) { return static_cast<unzFile>(handle); }

// True when a name could address something outside the folder it is restored to.
bool leavesTarget(const std::string& name)
{
    if (!name.empty() && (name.front() == '/' || name.front() == '\\'))
        return true;
    std::size_t start = 0;
    // Compares whole path components, split at either kind of slash: "a/../b" is caught, while
    // "a..b" and "..." are ordinary names. A trailing slash just leaves an empty last component.
    while (start <= name.size()) {
        const std::size_t end = name.find_first_of("/\\", start);
        const std::size_t stop = end == std::string::npos ? name.size() : end;
        if (name.compare(start, stop - start, "..") == 0 && stop - start == 2)
            return true;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return false;
}

// Owns one descriptor and closes it on destruction. Copying is off because two owners would close
// the same number twice.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    // Hands the descriptor to the caller, who must close it; the destructor then does nothing.
    int release()
    {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

// write() may take fewer bytes than offered, so the loop goes on with the rest, and a call
// interrupted by a signal is repeated. After false an unknown part of the data may have been
// written.
bool writeAll(int fd, const unsigned char* data, std::size_t count)
{
    while (count > 0) {
        const ssize_t n = ::write(fd, data, count);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

// True when the file is nothing but an end-of-central-directory record (and its
// comment): an archive without entries, whose record minizip cannot find at offset 0.
bool isEmptyArchive(const std::string& path)
{
    constexpr std::size_t kEndRecord = 22;
    FileDescriptor in(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (in.get() < 0 || fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    const auto size = static_cast<std::size_t>(st.st_size);
    // The record has 22 bytes and its comment at most 65535, so other sizes are ruled out without
    // reading.
    if (size < kEndRecord || size > kEndRecord + 0xFFFF)
        return false;
    unsigned char record[kEndRecord];
    if (::pread(in.get(), record, kEndRecord, 0) != static_cast<ssize_t>(kEndRecord))
        return false;
    // The signature, followed by zeros for the disk numbers, entry counts, directory size and
    // offset. A record that announces entries does not match.
    static const unsigned char empty[20] = {'P', 'K', 5, 6};
    // The comment length is little-endian and must account for exactly the rest of the file: a
    // file of 30 bytes must state 8.
    const std::size_t commentLength = record[20] | (record[21] << 8);
    return std::memcmp(record, empty, 20) == 0 && commentLength == size - kEndRecord;
}

std::uint64_t le64(const unsigned char* p)
{
    std::uint64_t v = 0;
    // Goes from the highest byte down, so the first byte ends up lowest: 01 02 followed by six
    // zeros gives 513.
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

// The true sizes from the entry's Zip64 extra field where a 32-bit field holds its
// 0xFFFFFFFF marker (the system's minizip leaves the marker in place). The field holds
// an 8-byte value for each marked size, the uncompressed one first.
void zip64Sizes(std::uint64_t& size, std::uint64_t& compressedSize, const unsigned char* extra, std::size_t length)
{
    if (size != kNoSize32 && compressedSize != kNoSize32)
        return;
    std::size_t pos = 0;
    while (pos + 4 <= length) {
        const unsigned id = extra[pos] | (extra[pos + 1] << 8);
        const std::size_t dataLength = extra[pos + 2] | (extra[pos + 3] << 8);
        // A record that claims more data than is left ends the search before anything beyond the
        // field is read.
        if (pos + 4 + dataLength > length)
            break;
        if (id == 0x0001) {
            std::size_t at = pos + 4;
            for (std::uint64_t* field : {&size, &compressedSize}) {
                // An unmarked size has no value in the record and must not use up eight bytes. If
                // only compressedSize is marked, it takes the first value.
                if (*field != kNoSize32)
                    continue;
                // A record too short for the value leaves this size at its marker.
                if (at + 8 > pos + 4 + dataLength)
                    return;
                *field = le64(extra + at);
                at += 8;
            }
            return;
        }
        pos += 4 + dataLength;
    }
}

} // namespace

// Supplies the EntryReader with compressed bytes: returns the count read, 0 at the end of the
// range and -1 on error. pread takes the position from raw.at, so the descriptor's own offset
// plays no part.
int Unzip::readRaw(void* range, unsigned char* buffer, unsigned count)
{
    auto& raw = *static_cast<RawRange*>(range);
    // The subtraction relies on end not being below at, which openEntry ensures. The last limit
    // keeps the count within the int that is returned.
    const std::uint64_t want = std::min<std::uint64_t>({count, raw.end - raw.at, 0x7FFFFFFF});
    for (;;) {
        const ssize_t got = ::pread(raw.fd, buffer, static_cast<std::size_t>(want), static_cast<off_t>(raw.at));
        if (got >= 0) {
            raw.at += static_cast<std::uint64_t>(got);
            return static_cast<int>(got);
        }
        if (errno != EINTR)
            return -1;
    }
}

Unzip::Unzip(const boost::filesystem::path& archive) : path_(archive.string())
{
    zlib_filefunc64_def fileFuncs;
    fill_fopen64_filefunc(&fileFuncs);
    handle_ = unzOpen2_64(path_.c_str(), &fileFuncs);
    if (!handle_ && !isEmptyArchive(path_))
        throw ZipExc("Failed to open unzip file " + quoted(path_));
    raw_.fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    // Without a handle there are no entries to read, so a failed open matters only with one. The
    // handle is closed by hand because the destructor does not run when a constructor throws.
    if (raw_.fd < 0 && handle_) {
        unzClose(asUnz(handle_));
        throw ZipExc("Failed to open unzip file " + quoted(path_));
    }
    boost::system::error_code ec;
    archiveSize_ = boost::filesystem::file_size(archive, ec);
    // With size 0 openEntry gives out empty ranges, so no compressed bytes are read.
    if (ec)
        archiveSize_ = 0;
}

Unzip::~Unzip()
{
    if (raw_.fd >= 0)
        ::close(raw_.fd);
    if (!handle_)
        return;
    // Still set when an exception left the work between openEntry and closeEntry. The entry is
    // closed before the archive it belongs to.
    if (entryOpen_)
        unzCloseCurrentFile(asUnz(handle_));
    unzClose(asUnz(handle_));
}

// Returns 0 for an archive without entries and also when minizip cannot tell the count.
std::uint64_t Unzip::totalFiles() const
{
    if (!handle_)
        return 0;
    unz_global_info64 info{};
    if (unzGetGlobalInfo64(asUnz(handle_), &info) != UNZ_OK)
        return 0;
    return info.number_entry;
}

// Returns true after the last entry, and false with a warning when minizip cannot start or
// continue the walk. A refused entry or an exception from the action ends the walk by throwing.
// The Entry object is reused, so the action must copy what it wants to keep.
bool Unzip::forEachEntry(const std::function<void(const Entry&)>& action)
{
    // An archive without entries ends its walk as the reader would at its first entry.
    int rc = handle_ ? unzGoToFirstFile(asUnz(handle_)) : UNZ_BADZIPFILE;
    Entry entry;
    while (rc == UNZ_OK) {
        // minizip leaves a name that fills the buffer unterminated: it gets one byte
        // less than the buffer, and the last byte stays a terminator.
        char name[kNameBuffer] = {};
        std::vector<unsigned char> extra(kExtraBuffer);
        unz_file_info64 info{};
        rc = unzGetCurrentFileInfo64(asUnz(handle_), &info, name, kNameBuffer - 1, extra.data(), kExtraBuffer, nullptr,
                                     0);
        if (rc != UNZ_OK)
            throw ZipExc("Unzip extractAll failed to get a path. Err " + std::to_string(rc));
        // A NUL inside the name makes strnlen stop before the stored length, for instance at 2
        // instead of 5, and the entry is refused rather than restored under a shortened name.
        const std::size_t stored = info.size_filename < kNameBuffer ? info.size_filename : kNameBuffer - 1;
        entry.name.assign(name, strnlen(name, kNameBuffer - 1));
        if (entry.name.size() != stored || leavesTarget(entry.name))
            throw ZipExc("Unzip extractAll refused the entry " + quoted(entry.name) +
                         ": its name leads outside the target folder");
        entry.relPath = boost::filesystem::path(entry.name);
        entry.size = info.uncompressed_size;
        entry.compressedSize = info.compressed_size;
        zip64Sizes(entry.size, entry.compressedSize, extra.data(), std::min<std::size_t>(info.size_file_extra, kExtraBuffer));
        entry.method = static_cast<int>(info.compression_method);
        entry.crc = static_cast<std::uint32_t>(info.crc);
        // Bit 0 of the flags marks an encrypted entry. The walk still reports it; openEntry is
        // what refuses it.
        entry.encrypted = (info.flag & 1) != 0;
        entry.time = dosToUnixTime(static_cast<std::uint32_t>(info.dosDate));
        // Zip has no separate entry type for folders; a trailing slash marks them.
        entry.isFolder = !entry.name.empty() && entry.name.back() == '/';
        action(entry);
        rc = unzGoToNextFile(asUnz(handle_));
    }
    if (rc == UNZ_END_OF_LIST_OF_FILE)
        return true;
    Log::Lock lock(LogPriority::Warning);
    lock.logStreamLine() << "Unzip extractAll enumeration finished with error. " << rc << std::endl;
    return false;
}

std::unique_ptr<detail::EntryReader> Unzip::openEntry(const Entry& entry)
{
    // Raw bytes only: the data is inflated and checked by our own reader (see
    // UnzipEntryReader.h for why).
    int method = 0, level = 0;
    // The final argument 1 selects raw mode. The checks before it keep minizip from opening an
    // entry whose method the reader is not given.
    if (entry.encrypted || (entry.method != 0 && entry.method != Z_DEFLATED) ||
        unzOpenCurrentFile2(asUnz(handle_), &method, &level, 1) != UNZ_OK)
        throw ZipExc("Unzip extractAll failed to open file " + quoted(entry.name));
    entryOpen_ = true;
    // Where minizip found the entry's data behind its local header; never past the end.
    raw_.at = unzGetCurrentFileZStreamPos64(asUnz(handle_));
    // With an archive of 1000 bytes and data at 900, a compressed size of 50 ends at 950 and one
    // of 300 at 1000. The inner min keeps a huge declared size from overflowing the sum, and the
    // max keeps end from falling below at.
    raw_.end = std::max(raw_.at, std::min(archiveSize_, raw_.at + std::min(entry.compressedSize, archiveSize_)));
    return std::make_unique<detail::EntryReader>(entry.method, entry.size, entry.crc, &readRaw, &raw_);
}

// In raw mode minizip does not verify the checksum, so the verdict on the data comes from
// complete().
void Unzip::closeEntry(const Entry& entry, detail::EntryReader& reader)
{
    // Damaged deflate data behind the declared size fails the entry like any other
    // incomplete one: the reader's own error must not leave as another exception type.
    bool complete = false;
    try {
        complete = reader.complete();
    } catch (const std::runtime_error&) {
    }
    // Cleared before closing, so that the destructor does not close the entry a second time when
    // this method throws.
    entryOpen_ = false;
    const int rc = unzCloseCurrentFile(asUnz(handle_));
    if (!complete || rc != UNZ_OK)
        throw ZipExc("Unzip extractAll failed to close file " + quoted(entry.name));
}

// Reads up to `want` bytes of the entry; a damaged or short entry throws M9.
std::size_t Unzip::readEntry(const Entry& entry, detail::EntryReader& reader, unsigned char* out, std::size_t want)
{
    try {
        const std::size_t got = reader.read(out, want);
        // Callers ask only while bytes are still missing, so zero bytes means a short entry. The
        // exception is caught just below and leaves as the same ZipExc as damaged data.
        if (got == 0)
            throw std::runtime_error("entry ends early");
        return got;
    } catch (const std::runtime_error&) {
        throw ZipExc("Unzip extractAll failed to read file " + quoted(entry.name));
    }
}

void Unzip::readEntryInto(const Entry& entry, MemBuffer<0>& buffer)
{
    // Checked before the entry is opened and before memory is reserved for it.
    if (entry.size >= kMaxInMemoryEntry)
        throw ZipExc("Unzip extractAll failed to read file " + quoted(entry.name));
    const auto reader = openEntry(entry);
    // A declared size is only believed as far as the compressed bytes that are really in
    // the archive could expand to (deflate stops at 1032:1); beyond that the buffer
    // grows with the bytes that actually arrive, doubling, capped by the declared size.
    const std::uint64_t present = std::min(entry.compressedSize, archiveSize_);
    // Dividing the size avoids an overflow in the comparison. For 10,000,000 declared bytes the
    // limit is 9689: with 1000 bytes present only 1,032,000 are reserved at first, with 10,000 the
    // full size.
    const std::uint64_t believable = present > entry.size / kMaxDeflateRatio ? entry.size : present * kMaxDeflateRatio;
    if (buffer.size() < believable)
        buffer.resizeNoCopy(believable);
    std::uint64_t filled = 0;
    std::uint64_t capacity = buffer.size();
    while (filled < entry.size) {
        if (filled == capacity) {
            // From 1,032,000 the buffer grows to 2,064,000; an empty one starts with a chunk of
            // 1,048,576, or less for a smaller entry. As filled is still below entry.size here,
            // capacity does grow, and the next read asks for at least one byte.
            capacity = std::min<std::uint64_t>(entry.size, std::max<std::uint64_t>(capacity * 2, kReadChunk));
            buffer.resize(capacity);
        }
        const std::uint64_t want = std::min<std::uint64_t>({capacity - filled, entry.size - filled, kReadChunk});
        filled += readEntry(entry, *reader, buffer.data() + filled, static_cast<std::size_t>(want));
    }
    // The buffer may be larger from earlier use, so it is cut to the bytes of this entry.
    buffer.resize(filled);
    closeEntry(entry, *reader);
}

void Unzip::streamEntryTo(const Entry& entry, const boost::filesystem::path& target)
{
    // An existing file is overwritten, but a symbolic link in its place makes the open fail. If
    // the entry fails later, what has been written so far stays on disk.
    FileDescriptor out(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644));
    if (out.get() < 0)
        throw ZipExc("Unzip failed to create file " + quoted(target.string()));
    const auto reader = openEntry(entry);
    std::vector<unsigned char> chunk(kReadChunk);
    std::uint64_t done = 0;
    while (done < entry.size) {
        const std::uint64_t want = std::min<std::uint64_t>(entry.size - done, kReadChunk);
        const std::size_t got = readEntry(entry, *reader, chunk.data(), static_cast<std::size_t>(want));
        if (!writeAll(out.get(), chunk.data(), got))
            throw ZipExc("Unzip failed to write to file " + quoted(target.string()));
        done += got;
    }
    closeEntry(entry, *reader);
    // Closed by hand because a write error may show up only here and the destructor would ignore
    // it. release() comes first so that the descriptor is not closed twice.
    if (::close(out.release()) != 0)
        throw ZipExc("Unzip failed to write to file " + quoted(target.string()));
}

bool Unzip::extractAll(const EntryHandler& handler)
{
    // One buffer serves the whole walk to save allocations, so its contents last only until the
    // next entry is read. Folder entries reach the handler as well.
    MemBuffer<0> buffer;
    return forEachEntry([&](const Entry& entry) {
        readEntryInto(entry, buffer);
        handler(entry.relPath, buffer, entry.time);
    });
}

bool Unzip::extractAllTo(const boost::filesystem::path& targetFolder, const ExtractedHandler& afterEach)
{
    return forEachEntry([&](const Entry& entry) {
        const boost::filesystem::path target = targetFolder / entry.relPath;
        boost::system::error_code ec;
        if (entry.isFolder) {
            boost::filesystem::create_directories(target, ec);
            if (ec)
                throw ZipExc("Unzip failed to create folder " + quoted(target.string()));
        } else {
            // An archive need not list the folders of its files, so the parents are created here;
            // existing ones are no error.
            if (target.has_parent_path()) {
                boost::filesystem::create_directories(target.parent_path(), ec);
                if (ec)
                    throw ZipExc("Unzip failed to create folder " + quoted(target.parent_path().string()));
            }
            streamEntryTo(entry, target);
        }
        // Runs after the file has been closed, since further writes would change the time again. A
        // failure is ignored: the contents count even without the time stamp.
        boost::filesystem::last_write_time(target, static_cast<std::time_t>(entry.time), ec);
        if (afterEach)
            afterEach(entry.relPath, target, entry.time);
    });
}

} // namespace Compress
