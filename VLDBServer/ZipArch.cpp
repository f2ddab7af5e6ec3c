/*
 * Packs a folder tree into a zip archive and unpacks one, with progress reports and cancellation
 * checks between files. Packing lists the files first, then adds them under backslash names from
 * entryName; unpacking passes the stored names through entryTarget before writing and moves the
 * extracted files to the resulting paths. To keep an archive, call zip() one or more times, then
 * close(), then release(); without release() the path is removed when the object ends. Both
 * directions move the receiver's base forward, so several phases can share one percentage.
 */
#include "VLDBServer/ZipArch.h"

#include "VLDBServer/DBExc.h"
#include "shared/foundation/Unzip.h"
#include "shared/foundation/Zip.h"
#include "shared/foundation/ZipExc.h"

#include <minizip/unzip.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>

namespace DBServer {

namespace fs = std::filesystem;

namespace {

// Gives 0 when the file cannot be queried, for instance because it has just vanished; zip() then
// learns of the loss from addFile.
std::int64_t lastWriteSeconds(const fs::path& file)
{
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0)
        return 0;
    return static_cast<std::int64_t>(info.st_mtime);
}

// Reports one step of a phase that covers share percent of the operation. The last
// step always reports, so the phase ends with the base at its end.
class PhaseProgress {
public:
    // The total is raised to at least 1 so that step() never divides by zero.
    PhaseProgress(DB::DBProgressCallback* receiver, int share, std::uint64_t total)
        : receiver_(receiver), share_(share), total_(std::max<std::uint64_t>(total, 1))
    {
    }

    void step(std::uint64_t count, const std::string& prefix)
    {
        if (!receiver_)
            return;
        const long pct = static_cast<long>(count * 100 / total_);
        const bool last = count >= total_;
        // Reports come at least five points apart. last_ starts at -100, so the first step reports
        // even at 0%.
        if (pct <= last_ + 4 && !last)
            return;
        // With share 50, base 20 and 200 files, step 10 is 5% of the phase and reports 20 + 2 =
        // 22; step 200 reports 70, which becomes the base of the next phase.
        const int percent = static_cast<int>(std::min<long>(share_ * pct / 100 + receiver_->base, 100));
        receiver_->report(percent, prefix + std::to_string(pct) + "% complete (" + std::to_string(count) + "/" +
                                       std::to_string(total_) + ")");
        if (last)
            receiver_->base = percent;
        last_ = pct;
    }

private:
    DB::DBProgressCallback* receiver_;
    long share_;
    std::uint64_t total_;
    long last_ = -100;
};

// The second code covers a parent folder that has been replaced by a file.
bool vanished(const std::error_code& ec)
{
    return ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory;
}

// Every regular file below folder (links are not followed), in name order, leaving out
// names that skip accepts. A folder that vanishes while it is listed (a document moved
// or renamed meanwhile) is left out with what it held.
std::vector<fs::path> filesBelow(const fs::path& folder, const ZipArch::SkipName& skip)
{
    std::vector<fs::path> files;
    std::vector<fs::path> pending{folder};
    const auto failed = [&folder](const std::error_code& ec) {
        return DB::DBExc("Failed to access path for archiving \"" + folder.string() + "\": " + ec.message());
    };
    // An explicit stack replaces recursion, so deep trees do not use up the call stack.
    while (!pending.empty()) {
        const fs::path dir = std::move(pending.back());
        pending.pop_back();
        std::error_code ec;
        fs::directory_iterator it(dir, ec);
        // An error in increment ends the loop with ec set; it is judged after the loop, where a
        // vanished folder is let pass.
        for (fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
            std::error_code statusError;
            // symlink_status describes a link itself, so a link is neither folder nor regular file
            // here and cannot lead the walk out of the tree or into a cycle.
            const fs::file_status status = it->symlink_status(statusError);
            if (statusError) {
                if (vanished(statusError))
                    continue;
                throw failed(statusError);
            }
            if (fs::is_directory(status))
                pending.push_back(it->path());
            else if (fs::is_regular_file(status) && !(skip && skip(it->path().filename().string())))
                files.push_back(it->path());
        }
        if (ec && !vanished(ec))
            throw failed(ec);
    }
    std::sort(files.begin(), files.end());
    return files;
}

void createEmptyPrivateFile(const fs::path& file)
{
    // Errors of the removal and of creating the parent are ignored because open fails if they
    // matter. Removing first gives a new file with mode 0600; an existing one would keep its old
    // mode. O_EXCL makes open fail if something reappears at the path in between.
    std::error_code ec;
    fs::remove(file, ec);
    if (file.has_parent_path())
        fs::create_directories(file.parent_path(), ec);
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        throw DB::DBExc("Failed to create archive \"" + file.string() + "\": " + std::strerror(errno));
    ::close(fd);
}

} // namespace

std::string entryName(const std::string& folder, const std::string& file, bool withFolderName)
{
    fs::path base(folder);
    // "/db/mail/" has an empty last component; its parent_path is "/db/mail", whose filename
    // "mail" is the one wanted. For "/db/mail/msgs/a.eml" the entry is then "msgs\a.eml", or
    // "mail\msgs\a.eml" with the folder name.
    if (!base.has_filename())
        base = base.parent_path();
    std::string name = fs::path(file).lexically_relative(base).generic_string();
    if (withFolderName)
        name = base.filename().string() + "/" + name;
    std::replace(name.begin(), name.end(), '/', '\\');
    return name;
}

std::string entryTarget(const std::string& name)
{
    const auto invalid = [&name]() { return DB::DBExc("Decompression failed: invalid entry name \"" + name + "\""); };
    if (name.empty() || name.front() == '/' || name.front() == '\\')
        throw invalid();
    std::string target;
    std::size_t start = 0;
    bool first = true;
    while (start < name.size()) {
        const std::size_t end = std::min(name.find_first_of("/\\", start), name.size());
        const std::string part = name.substr(start, end - start);
        // An empty part is accepted only at the very end: "a//" gives "a/", while "a//b" throws.
        // The colon test looks at the first part alone, where a drive prefix would stand.
        const bool trailing = end + 1 >= name.size();
        if ((part.empty() && !trailing) || part == "." || part == ".." || (first && part.find(':') != std::string::npos))
            throw invalid();
        for (unsigned char c : part)
            if (c < 0x20 || c == 0x7f)
                throw invalid();
        if (!part.empty())
            target += (target.empty() ? "" : "/") + part;
        first = false;
        start = end + 1;
    }
    // A final "/" marks a folder entry, and unzip() relies on it to tell folders from files.
    if (name.back() == '/' || name.back() == '\\')
        target += '/';
    return target;
}

std::vector<std::string> archiveEntryNames(const std::string& archive)
{
    unzFile handle = unzOpen64(archive.c_str());
    if (!handle)
        throw Compress::ZipExc("Unzip failed to open the archive \"" + archive + "\"");
    std::vector<std::string> names;
    std::vector<char> buffer(65536);
    int rc = unzGoToFirstFile(handle);
    while (rc == UNZ_OK) {
        unz_file_info64 info {};
        rc = unzGetCurrentFileInfo64(handle, &info, buffer.data(), buffer.size(), nullptr, 0, nullptr, 0);
        if (rc != UNZ_OK)
            break;
        // The stored length is used, not the terminator, so a zero byte inside a name is kept and
        // entryTarget refuses it as a control character.
        names.emplace_back(buffer.data(), std::min<std::size_t>(info.size_filename, buffer.size() - 1));
        rc = unzGoToNextFile(handle);
    }
    unzClose(handle);
    // Running off the end of the list is the normal way out; another code means the directory
    // could not be read fully.
    if (rc != UNZ_END_OF_LIST_OF_FILE)
        throw Compress::ZipExc("Unzip failed to read the directory of the archive \"" + archive + "\"");
    return names;
}

ZipArch::ZipArch(std::string path) : path_(std::move(path)) {}

ZipArch::~ZipArch()
{
    // The writer must be gone before path_ removes the file. The destructor is defined here
    // because Compress::Zip is only forward-declared in the header.
    zip_.reset();
}

void ZipArch::close()
{
    // If closing throws, path_ still holds the archive and removes it later. With nothing open the
    // call does nothing; a zip() after a close starts a new archive in place of the old one.
    if (zip_)
        zip_->close();
    zip_.reset();
}

void ZipArch::zip(const std::string& folder, bool withFolderName, const std::string& prefix, DB::DBProgressCallback* receiver,
                  int share, const SkipName& skip)
{
    if (!zip_) {
        createEmptyPrivateFile(path());
        zip_ = std::make_unique<Compress::Zip>(path(), 3);
    }
    const std::vector<fs::path> files = filesBelow(folder, skip);
    PhaseProgress progress(receiver, share, files.size());
    std::uint64_t added = 0;
    for (const fs::path& file : files) {
        if (receiver)
            receiver->checkCancelled();
        try {
            zip_->addFile(entryName(folder, file.string(), withFolderName), file.string(), lastWriteSeconds(file));
        } catch (const Compress::ZipExc&) {
            // Clients keep writing while a backup runs: a file renamed or removed since
            // the listing is no longer part of the database. The file is opened before
            // its entry begins, so nothing of it is in the archive.
            std::error_code ec;
            // The error is dropped only when the file is certainly gone; if it exists, or that
            // cannot be determined, the failure is real.
            if (fs::exists(file, ec) || ec)
                throw;
        }
        // Vanished files count too, otherwise the count would not reach the total and the base
        // would not advance.
        progress.step(++added, prefix);
    }
}

void ZipArch::unzip(const std::string& archive, DB::DBProgressCallback* receiver, int share)
{
    // Every name is checked before the first byte is written.
    const std::vector<std::string> names = archiveEntryNames(archive);
    // Called only for its exception; the target path is worked out again for each entry during
    // extraction.
    for (const std::string& name : names)
        entryTarget(name);

    const fs::path root(path());
    fs::create_directories(root);
    Compress::Unzip unzip(archive);
    PhaseProgress progress(receiver, share, unzip.totalFiles());
    std::uint64_t count = 0;
    try {
        // Entries are written under their stored names (one file each in root) and then
        // moved where their separators say: the archive's separators are backslashes.
        unzip.extractAllTo(root, [&](const boost::filesystem::path& relPath, const boost::filesystem::path& written,
                                     std::int64_t) {
            if (receiver)
                receiver->checkCancelled();
            const std::string stored = relPath.string();
            const std::string target = entryTarget(stored);
            const fs::path wanted = root / target;
            if (target.back() == '/') {
                std::error_code ignored;
                // A folder entry such as "msgs\" may have been written as a plain file of that
                // name; it is removed before the folder is made.
                if (fs::is_regular_file(written.string(), ignored))
                    fs::remove(written.string(), ignored);
                fs::create_directories(wanted);
            } else if (fs::path(written.string()) != wanted) {
                std::error_code ec;
                // A failure here is not checked because the rename below then fails too. The
                // rename stays under root, keeps the file's time and replaces a file already at
                // the target.
                fs::create_directories(wanted.parent_path(), ec);
                fs::rename(written.string(), wanted, ec);
                if (ec)
                    throw DB::DBExc("Decompression failed to create file \"" + wanted.string() + "\"");
            }
            progress.step(++count, "Decompression ");
        });
    } catch (const Compress::ZipExc& e) {
        throw DB::DBExc(std::string("Decompression failed: ") + e.what());
    }
}

} // namespace DBServer
