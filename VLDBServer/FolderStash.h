#pragma once

#include <string>
#include <vector>

namespace DBServer {

// Moves a folder's regular files (and one named subfolder) aside into a stash folder
// while a restore writes new ones, and puts them back unless committed. Names in keep
// are never moved (the engine instance's lock file stays where its holder has it).
//
// On destruction without commit: the folder's regular files (except keep) and the
// named subfolder are deleted and every stashed entry moves back. A failure there is
// logged as critical and not thrown; the stash stays for the start-up recovery.
class FolderStash {
public:
    FolderStash(std::string folder, std::string stashFolder, std::string subfolder, std::vector<std::string> keep);
    ~FolderStash();
    FolderStash(const FolderStash&) = delete;
    FolderStash& operator=(const FolderStash&) = delete;

    // The new files stay; the old ones are left in the stash folder.
    void commit() { folder_.clear(); }
    // Puts the old files back now; false (logged) when that failed.
    bool rollBack() noexcept;

    struct Spec {
        std::string folder;
        std::string stashFolder;
        std::string subfolder;
    };
    // Puts a stash back: with clearFolder, what the folder holds now (regular files
    // except keep, and the subfolder) is deleted first. Throws on failure.
    static void putBack(const Spec& spec, const std::vector<std::string>& keep, bool clearFolder);

private:
    std::string folder_;
    std::string stashFolder_;
    std::string subfolder_;
    std::vector<std::string> keep_;
    bool moved_ = false;
};

// The journal of one restore, in its temporary folder: how far the restore got, written
// durably at each step, so that a restore interrupted by the end of the process is rolled
// back at the next start. The journal holds no paths: the stashes are always those the
// server derives from the database's name (restoreStashes), never ones read from a file.
class RestoreJournal {
public:
    enum class State { Stashing, Stashed, Restored, Committed };
    static constexpr const char* FILE_NAME = "restore.journal";

    explicit RestoreJournal(std::string tempFolder);
    void write(State state);

    // Finishes what an interrupted restore left in tempFolder: rolls an uncommitted one
    // back by putting the given stashes back, then removes the folder. False (logged)
    // when the rollback failed; the folder then stays for another attempt.
    static bool recover(const std::string& tempFolder, const std::vector<FolderStash::Spec>& stashes,
                        const std::vector<std::string>& keep);

private:
    std::string file_;
};

class Settings;

// The stashes of a restore of one (normalised) database: its folder (with the page
// folder "d") and, when apart, its log folder, each into a folder of its own inside the
// database's temporary folder.
std::vector<FolderStash::Spec> restoreStashes(const Settings& settings, const std::string& name);
// The files of a database folder that a restore never moves (the engine's lock file).
std::vector<std::string> restoreKeeps(const Settings& settings);
// RestoreJournal::recover for one database with the stashes derived from its name.
bool recoverRestore(const Settings& settings, const std::string& name);

// Runs recoverRestore for every database that has a temporary folder under the database
// root (server start, before serving). A database whose rollback failed is refused
// until an operator has put its files back and restarted the server.
void recoverInterruptedRestores();

} // namespace DBServer
