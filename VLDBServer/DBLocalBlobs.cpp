/*
 * Keeps a database's blobs in two places: metadata in table rows reached through the cursor meta_,
 * and document data as plain files in one folder per document below d/. seekMeta leaves the cursor
 * on the row it finds, and the caller then writes, deletes or reads that row, so nothing may move
 * the cursor in between. Metadata changes commit inside a retried transaction. Data files take no
 * part in it; they are durable through the order write, sync, rename, folder sync.
 */
#include "VLDBServer/DBLocal.h"

#include "VLDBServer/DBExc.h"
#include "VLDBServer/DBLocalRetry.h"
#include "VLDBServer/Settings.h"
#include "VLDBServer/Transaction.h"
#include "platform/esl/FileUtil.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <system_error>
#include <vector>

#define DB_UNIT "DBLocal"

namespace DB {

namespace fs = std::filesystem;

namespace {

// Leaves room for what SaveDataBlob adds to a name: a 200-byte name gets two dots, up to 10 digits
// and ".tmp", 216 bytes in all, still under the 255 bytes that common Linux file systems allow.
constexpr std::size_t MAX_COMPONENT_BYTES = 200;

// Ids and names from clients become one path component each, never more.
void checkComponent(const std::string& text, const char* error)
{
    // "." and ".." hold no separator, yet they would name the folder itself or its parent. The
    // size counts bytes, not characters.
    bool valid = !text.empty() && text != "." && text != ".." && text.size() <= MAX_COMPONENT_BYTES;
    // Read as unsigned, so that the bytes of UTF-8 text above 0x7F do not turn negative and fail
    // the test for control characters.
    for (unsigned char c : text)
        if (c < 0x20 || c == '/' || c == '\\')
            valid = false;
    if (!valid)
        throw DBExc(error);
}

// Creates folder and any missing parents; each new folder's entry is synced into its
// parent, so that what is later written inside survives a power loss too.
void createFoldersDurably(const fs::path& folder)
{
    std::vector<fs::path> missing;
    std::error_code ec;
    // Climbs until a folder exists or the root is its own parent. With only /a present, /a/b/c
    // yields /a/b/c and then /a/b.
    for (fs::path p = folder; !p.empty() && !fs::exists(p, ec); p = p.parent_path()) {
        missing.push_back(p);
        if (p == p.parent_path())
            break;
    }
    fs::create_directories(folder, ec);
    if (ec)
        throw std::system_error(ec, "Cannot create \"" + folder.string() + "\"");
    // Backwards, so the outermost new folder is secured first: in that example /a is synced, then
    // /a/b.
    for (auto it = missing.rbegin(); it != missing.rend(); ++it)
        esl::file::syncPath(it->parent_path(), true);
}

} // namespace

// True leaves meta_ on the row with this key. A table without rows is answered by moveFirst,
// before a seek.
bool DBLocal::seekMeta(const std::string& key)
{
    if (!DB_ENGINE(meta_->moveFirst()))
        return false;
    return DB_ENGINE(meta_->seek(esl::Key().text(key), esl::SeekOp::EQ)) == esl::SeekResult::Found;
}

// Opens no transaction of its own: SaveMetaBlob and SavePackMeta call it inside theirs and commit
// afterwards, the latter together with the info row.
void DBLocal::putMeta(const void* data, std::size_t size, const std::string& key)
{
    const bool found = seekMeta(key);
    DB_ENGINE(meta_->prepareUpdate(found ? esl::UpdateKind::Replace : esl::UpdateKind::Insert));
    try {
        if (!found)
            DB_ENGINE(meta_->setText(metaId_, key));
        DB_ENGINE(meta_->setBinary(metaBlob_, data, size));
        DB_ENGINE(meta_->update());
    } catch (...) {
        // Drops the half-prepared update, so the cursor is free again when the retry seeks and
        // prepares anew.
        meta_->cancelUpdate();
        throw;
    }
}

// An empty result means either that there is no row or that the row holds zero bytes; the caller
// can't tell them apart.
esl::Bytes DBLocal::LoadMetaBlob(const std::string& key)
{
    esl::Bytes blob = metaOf(key);
    if (blob.empty())
        trace(". LoadMetaBlob S:" + sessionText() + " No metadata for key " + key);
    else
        trace(". LoadMetaBlob S:" + sessionText() + " Returning metadata for key " + key + " size: " + std::to_string(blob.size()));
    return blob;
}

void DBLocal::SaveMetaBlob(const void* data, std::size_t size, const std::string& key)
{
    Transaction trans(*session_);
    // The commit belongs inside the lambda: a conflict that shows only at commit then repeats the
    // seek and the write as well.
    detail::runWithRetry(trans, [&] {
        putMeta(data, size, key);
        trans.commit();
    });
    trace(". SaveMetaBlob S:" + sessionText() + " Stored metadata for key " + key + " size: " + std::to_string(size));
}

bool DBLocal::RemoveMetaBlob(const std::string& key)
{
    bool removed = false;
    Transaction trans(*session_);
    detail::runWithRetry(trans, [&] {
        removed = seekMeta(key);
        if (removed)
            DB_ENGINE(meta_->deleteCurrent());
        trans.commit();
    });
    trace(removed ? ". RemoveMetaBlob S:" + sessionText() + " Deleted metadata for " + key
                  : ". RemoveMetaBlob S:" + sessionText() + " No metadata found for " + key);
    return removed;
}

std::vector<std::string> DBLocal::MetaBlobsWithPrefix(const std::string& prefix)
{
    std::vector<std::string> keys;
    // Clears a range that an earlier call may have left behind by throwing before its own
    // removeRange.
    DB_ENGINE(meta_->removeRange());
    if (DB_ENGINE(meta_->moveFirst())) {
        bool on = true;
        if (!prefix.empty()) {
            // Goes to the first key at or after the prefix, then bounds the walk at the last key
            // that starts with it. Of "aa", "ab1", "abz" and "b", the prefix "ab" gives "ab1" and
            // "abz". If the first key found is already past the bound, the loop doesn't start.
            on = DB_ENGINE(meta_->seek(esl::Key().text(prefix).limit(esl::KeyLimit::PartialColumnStart), esl::SeekOp::GE)) !=
                     esl::SeekResult::NotFound &&
                 DB_ENGINE(meta_->setUpperRange(esl::Key().text(prefix).limit(esl::KeyLimit::PartialColumnEnd), true));
        }
        for (; on; on = DB_ENGINE(meta_->moveNext()))
            keys.push_back(DB_ENGINE(meta_->retrieveText(metaId_)).value_or(""));
        // Without this a later seekMeta would still be confined to the prefix.
        DB_ENGINE(meta_->removeRange());
    }
    if (keys.empty())
        trace(". MetaBlobsWithPrefix S:" + sessionText() + " No metadata for prefix " + prefix);
    else
        trace(". MetaBlobsWithPrefix S:" + sessionText() + " Found " + std::to_string(keys.size()) + " metadata ids for prefix " + prefix);
    return keys;
}

// Loading, saving and moving get their folder here, so the id is checked in one place. The file
// name is checked by the caller.
std::string DBLocal::dataDir(const std::string& docId) const
{
    checkComponent(docId, "Invalid document id");
    return dbFolder_ + "d/" + docId;
}

MemBuffer<0> DBLocal::LoadDataBlob(const std::string& docId, const std::string& name)
{
    const std::string folder = dataDir(docId);
    checkComponent(name, "Invalid data name");
    MemBuffer<0> buffer;
    // Opened at the end, so that tellg below gives the size.
    std::ifstream in(folder + "/" + name, std::ios::binary | std::ios::ate);
    if (!in) {
        // Answered as an error: an empty page would pass for the page, and a copy of
        // the mailing would store it so.
        const std::string missing = "Can not find file \"" + docId + "/" + name + "\"";
        trace(". LoadDataBlob S:" + sessionText() + " " + missing);
        throw DataNotFound(missing);
    }
    const std::streamoff size = in.tellg();
    buffer.resizeNoCopy(static_cast<std::uint64_t>(size));
    in.seekg(0);
    if (size < 0 || !in.read(reinterpret_cast<char*>(buffer.data()), size))
        throw DBExc("Error reading database file: \"" + folder + "/" + name + "\"");
    trace(". LoadDataBlob S:" + sessionText() + " Returning data file \"" + docId + "/" + name + "\" size: " + std::to_string(size));
    return buffer;
}

void DBLocal::SaveDataBlob(const void* data, std::size_t size, const std::string& docId, const std::string& name)
{
    const std::string folder = dataDir(docId);
    checkComponent(name, "Invalid data name");
    const std::string target = folder + "/" + name;
    const DBExc failure("Error writing to database file: \"" + target + "\"");
    try {
        createFoldersDurably(folder);
    } catch (const std::exception&) {
        throw failure;
    }
    // Written beside the target and renamed over it, so a crash or a full disk leaves
    // the old page whole.
    const std::string temp = folder + "/." + name + "." + std::to_string(std::random_device{}()) + ".tmp";
    // O_EXCL refuses a name already in use, so two writers of one page can't share a temporary
    // file even if they draw the same number.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        throw failure;
    bool ok = true;
    const auto* bytes = static_cast<const char*>(data);
    // write may take fewer bytes than asked, so the loop goes on from done. A result of 0 counts
    // as failure, which avoids spinning. Size 0 skips the loop and stores an empty file.
    for (std::size_t done = 0; ok && done < size;) {
        const ssize_t n = ::write(fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok)
            done += static_cast<std::size_t>(n);
    }
    // The content is synced before the rename, or the target's name could point at unwritten data
    // after a power loss. A failed step skips those after it, except close, which runs regardless
    // so the descriptor isn't leaked.
    ok = ok && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(temp.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(temp.c_str());
        throw failure;
    }
    // The rename lasts once the folder is synced: only then is the page acknowledged.
    try {
        // On failure here the target already has the new content; the caller is told of an error
        // because the rename may not last.
        esl::file::syncPath(folder, true);
    } catch (const std::exception&) {
        throw failure;
    }
    trace(". SaveDataBlob S:" + sessionText() + " Stored data in file \"" + docId + "/" + name + "\" size: " + std::to_string(size));
}

void DBLocal::moveDocToDB(const std::string& docId, const std::string& targetDB)
{
    const std::string source = dataDir(docId);
    const std::string target = DBServer::Settings::inst().dbFolder(DBServer::checkDBName(targetDB)) + "d/" + docId;
    createFoldersDurably(fs::path(target).parent_path());
    if (fs::exists(target))
        throw fs::filesystem_error("Target document folder exists", source, target,
                                   std::make_error_code(std::errc::file_exists));
    // Works only within one file system; across two it throws and the document stays where it was.
    // The check above is needed because a rename would silently replace an empty target folder.
    fs::rename(source, target);
    // Both folders' entries change: the document must not be lost from both, nor be
    // in both, after a power loss.
    esl::file::syncPath(fs::path(target).parent_path(), true);
    esl::file::syncPath(fs::path(source).parent_path(), true);
}

// backup hands this test to the archiver for the d/ tree.
bool DBLocal::isWriterTemporary(const std::string& fileName)
{
    // ".<name>.<number>.tmp", as SaveDataBlob makes them.
    static const std::string tail = ".tmp";
    // The shortest match is ".a.1.tmp", 8 characters.
    if (fileName.size() < 1 + 1 + 1 + 1 + tail.size() || fileName.front() != '.' ||
        fileName.compare(fileName.size() - tail.size(), tail.size(), tail) != 0)
        return false;
    const std::size_t end = fileName.size() - tail.size();
    // Finds the dot before the number. In ".page.html.123.tmp" end is 14 and dot is 10, leaving
    // "123". In ".notes.tmp" the only dot left is the leading one at 0, so it is no temporary.
    const std::size_t dot = fileName.rfind('.', end - 1);
    if (dot == 0 || dot == std::string::npos || dot + 1 == end)
        return false;
    return std::all_of(fileName.begin() + static_cast<std::ptrdiff_t>(dot) + 1, fileName.begin() + static_cast<std::ptrdiff_t>(end),
                       [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace DB
