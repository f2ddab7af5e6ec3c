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

// The journal of one restore, in its temporary folder: the stashes and how far the
// restore got, written durably at each step, so that a restore interrupted by the end of
// the process is rolled back at the next start.
class RestoreJournal {
public:
    enum class State { Stashing, Stashed, Restored, Committed };
    static constexpr const char* FILE_NAME = "restore.journal";

    RestoreJournal(std::string tempFolder, std::vector<FolderStash::Spec> stashes);
    void write(State state);

    // Finishes what an interrupted restore left in tempFolder: rolls an uncommitted one
    // back, then removes the folder. False (logged) when the rollback failed; the folder
    // then stays for another attempt.
    static bool recover(const std::string& tempFolder, const std::vector<std::string>& keep);

private:
    std::string file_;
    std::vector<FolderStash::Spec> stashes_;
};

// Runs RestoreJournal::recover for every temporary folder of the database root (server
// start, before serving).
void recoverInterruptedRestores();

} // namespace DBServer
