/*
 * Sets a database's files aside during a restore and brings them back if the restore does not
 * complete. Within a running process a FolderStash object does this; after the process has ended,
 * the journal's state tells the next start whether to do it from disk. Both ways lead to putBack,
 * which moves the stashed entries home by renaming. At server start recoverInterruptedRestores
 * finds the journals, and restoreStashes derives from the database's name which folders belong to
 * each.
 */
#include "VLDBServer/FolderStash.h"

#include "VLDBServer/DBInstances.h"
#include "VLDBServer/Settings.h"
#include "platform/esl/FileUtil.h"
#include "shared/foundation/Json.h"
#include "shared/foundation/Log.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace DBServer {

namespace fs = std::filesystem;

namespace {

bool kept(const std::vector<std::string>& keep, const std::string& name)
{
    return std::find(keep.begin(), keep.end(), name) != keep.end();
}

// Makes renames in the folder durable where the file system allows it; a failure is ignored.
void syncFolder(const fs::path& folder)
{
    try {
        esl::file::syncPath(folder, true);
    } catch (const std::exception&) {
        // Not every file system can sync a folder; the renames still happened.
    }
}

void logLine(LogPriority priority, const std::string& text)
{
    Log::Lock lock(priority);
    lock.logStreamLine() << text;
}

// These texts are the journal's format on disk, and recover compares against them. If one changes,
// a journal written with the old text counts as unknown, and its restore is not rolled back.
const char* stateText(RestoreJournal::State state)
{
    switch (state) {
    case RestoreJournal::State::Stashing:
        return "stashing";
    case RestoreJournal::State::Stashed:
        return "stashed";
    case RestoreJournal::State::Restored:
        return "restored";
    case RestoreJournal::State::Committed:
        return "committed";
    }
    return "";
}

} // namespace

FolderStash::FolderStash(std::string folder, std::string stashFolder, std::string subfolder, std::vector<std::string> keep)
    : folder_(std::move(folder)), stashFolder_(std::move(stashFolder)), subfolder_(std::move(subfolder)), keep_(std::move(keep))
{
    // Without a folder there is nothing to set aside: no stash folder is created and moved_ stays
    // false.
    if (!fs::is_directory(folder_))
        return;
    fs::create_directories(stashFolder_);
    // The list is complete before the first rename, so the iteration does not run over a folder
    // that is being emptied.
    std::vector<fs::path> toMove;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder_)) {
        const std::string name = entry.path().filename().string();
        // Symbolic links to files, names in keep and folders other than subfolder_ stay where they
        // are.
        if ((entry.is_regular_file() && !entry.is_symlink() && !kept(keep_, name)) ||
            (!subfolder_.empty() && name == subfolder_ && entry.is_directory()))
            toMove.push_back(entry.path());
    }
    try {
        for (const fs::path& from : toMove) {
            fs::rename(from, fs::path(stashFolder_) / from.filename());
            moved_ = true;
        }
    } catch (...) {
        rollBack();
        folder_.clear();
        throw;
    }
    // Each rename changed both folders, so both are synced.
    syncFolder(folder_);
    syncFolder(stashFolder_);
}

FolderStash::~FolderStash()
{
    rollBack();
}

bool FolderStash::rollBack() noexcept
{
    // An empty folder_ marks a stash that is committed or already rolled back, so the destructor
    // does nothing after commit or an explicit rollBack.
    if (folder_.empty() || !moved_)
        return true;
    const std::string folder = folder_;
    // Cleared before the attempt, so that the destructor does not start a second one after a
    // failure.
    folder_.clear();
    try {
        putBack({folder, stashFolder_, subfolder_}, keep_, true);
        return true;
    } catch (const std::exception&) {
        logLine(LogPriority::Error, "Critical: Failed to restore original file(s) at \"" + folder +
                                        "\"! Database may be left in unpredictable state.");
        return false;
    }
}

void FolderStash::putBack(const Spec& spec, const std::vector<std::string>& keep, bool clearFolder)
{
    // Comes before any deletion: without a stash there is nothing to put back, and the folder must
    // keep what it holds.
    if (!fs::is_directory(spec.stashFolder))
        return;
    if (fs::is_directory(spec.folder)) {
        if (clearFolder) {
            for (const fs::directory_entry& entry : fs::directory_iterator(spec.folder)) {
                const std::string name = entry.path().filename().string();
                if (entry.is_regular_file() && !entry.is_symlink() && !kept(keep, name))
                    fs::remove(entry.path());
            }
            if (!spec.subfolder.empty())
                fs::remove_all(fs::path(spec.folder) / spec.subfolder);
        }
    } else {
        fs::create_directories(spec.folder);
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(spec.stashFolder)) {
        const fs::path target = fs::path(spec.folder) / entry.path().filename();
        // A rename cannot replace a folder that has content, so one in the way is removed first.
        // With clearFolder the subfolder is already gone. A plain file needs no such step, as the
        // rename replaces it.
        if (!clearFolder && entry.is_directory())
            fs::remove_all(target);
        fs::rename(entry.path(), target);
    }
    syncFolder(spec.folder);
    syncFolder(spec.stashFolder);
}

RestoreJournal::RestoreJournal(std::string tempFolder) : file_((fs::path(tempFolder) / FILE_NAME).string()) {}

// Creates the temporary folder if needed, so the first state can be written before any stash
// exists. Each call replaces the whole journal.
void RestoreJournal::write(State state)
{
    json::Object journal;
    journal["state"] = stateText(state);
    std::ostringstream text;
    text << journal;
    fs::create_directories(fs::path(file_).parent_path());
    esl::file::writeAtomically(file_, text.str());
}

// Decides by the journal's state. "committed" moves nothing back, and the stashed old files are
// deleted with the temporary folder; the other three states put the stashes back first. An unknown
// state throws before any folder is touched and ends in false, with journal and stashes left in
// place.
bool RestoreJournal::recover(const std::string& tempFolder, const std::vector<FolderStash::Spec>& stashes,
                             const std::vector<std::string>& keep)
{
    const fs::path file = fs::path(tempFolder) / FILE_NAME;
    std::error_code ec;
    if (fs::exists(file, ec)) {
        try {
            std::ifstream in(file);
            std::stringstream text;
            text << in.rdbuf();
            // A journal that cannot be read leaves the folders as they are (for an
            // operator): it is written atomically, so it never is after a crash.
            const std::string state = json::strToObject(text.str())["state"].asString();
            bool known = false;
            for (State s : {State::Stashing, State::Stashed, State::Restored, State::Committed})
                known = known || state == stateText(s);
            if (!known)
                throw std::runtime_error("the journal's state \"" + state + "\" is not one of a restore");
            if (state != stateText(State::Committed)) {
                logLine(LogPriority::Warning, "Rolling back the restore interrupted in \"" + tempFolder + "\"");
                // Nothing was written into the folders before every file was stashed.
                const bool clear = state != stateText(State::Stashing);
                // Goes backwards through the list: the log folder, if it has a stash of its own,
                // comes before the database folder.
                for (std::size_t i = stashes.size(); i-- > 0;)
                    FolderStash::putBack(stashes[i], keep, clear);
            }
        } catch (const std::exception& e) {
            logLine(LogPriority::Error, "Critical: Failed to roll back the restore interrupted in \"" + tempFolder +
                                            "\": " + e.what());
            return false;
        }
    }
    fs::remove_all(tempFolder, ec);
    return true;
}

// The subfolder names are appended without a separator, so tempFolder has to end with one.
std::vector<FolderStash::Spec> restoreStashes(const Settings& settings, const std::string& name)
{
    const std::string temp = settings.tempFolder(name);
    std::vector<FolderStash::Spec> specs = {{settings.dbFolder(name), temp + "db.restore/", "d"}};
    // One folder must not appear twice: during a rollback the second putBack would clear away the
    // files the first had just returned.
    if (settings.logFolder(name) != settings.dbFolder(name))
        specs.push_back({settings.logFolder(name), temp + "dblog.restore/", ""});
    return specs;
}

std::vector<std::string> restoreKeeps(const Settings& settings)
{
    return {settings.DBFilesPrefix + ".lck"};
}

bool recoverRestore(const Settings& settings, const std::string& name)
{
    return RestoreJournal::recover(settings.tempFolder(name), restoreStashes(settings, name), restoreKeeps(settings));
}

void recoverInterruptedRestores()
{
    const Settings& settings = Settings::inst();
    const fs::path temp = fs::path(settings.DBRoot) / "db.temp";
    std::error_code ec;
    if (!fs::is_directory(temp, ec))
        return;
    // Names are collected first because recoverRestore removes folders from the directory this
    // loop reads.
    std::vector<std::string> names;
    for (fs::directory_iterator it(temp, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_directory(ec))
            continue;
        // Only a folder that is a database's own temporary folder names a database.
        const std::string folderName = it->path().filename().string();
        try {
            // checkDBName returns the normalised name; a folder whose name differs from it, or is
            // rejected with an exception, is passed over.
            if (checkDBName(folderName) == folderName)
                names.push_back(folderName);
        } catch (const std::exception&) {
        }
    }
    for (const std::string& name : names) {
        if (!fs::exists(fs::path(settings.tempFolder(name)) / RestoreJournal::FILE_NAME, ec))
            continue;
        // A failed rollback blocks only its own database; the loop goes on with the others and the
        // server still starts.
        if (!recoverRestore(settings, name))
            DBInstances::inst().refuse(name, "An interrupted restore of \"" + name +
                                                 "\" could not be rolled back; its old files are kept in \"" +
                                                 settings.tempFolder(name) + "\"");
    }
}

} // namespace DBServer
