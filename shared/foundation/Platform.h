#pragma once

#include "shared/foundation/JsonObject.h"
#include "shared/foundation/JsonValue.h"
#include "shared/foundation/OnceValue.h"

#include <boost/filesystem/path.hpp>

#include <string>

// The process-wide source of the product's folders, the running program's path, name
// and version, configuration files and a few file operations.
//
// Paths are byte strings on Linux, and every narrow path text of the system is UTF-8,
// so paths and UTF-8 texts convert into each other unchanged.
//
// Members computed on first use are computed once, safely from any thread. The log
// folder is fixed when the instance is created; changeLogDir() is the only setter and
// is called at start, before the first log line and before other threads run.
//
// Errors of the file system come as boost::filesystem::filesystem_error (a
// std::runtime_error) where a member says it throws.
//
// One class, defined by topic: Platform.cpp (instance, folders, the running program),
// PlatformCfg.cpp (configuration files), PlatformFiles.cpp (files and folders).
class Platform {
public:
    static Platform& inst();

    Platform(const Platform&) = delete;
    Platform& operator=(const Platform&) = delete;

    // --- Product names ------------------------------------------------------------

    // "VL".
    const std::string& vellomarPrefix() const { return prefix_; }
    // "Vellomar".
    const boost::filesystem::path& vellomarDirName() const { return dirName_; }

    // --- Folders --------------------------------------------------------------------

    // The log folder: system configuration folder / "log" unless changed.
    const boost::filesystem::path& vellomarLogDir() const { return logDir_; }
    void changeLogDir(boost::filesystem::path dir);

    // <ProgramData>/Vellomar, <LocalAppData>/Vellomar (see knownFolders).
    const boost::filesystem::path& vellomarSystemConfigDir() const;
    const boost::filesystem::path& vellomarUserConfigDir() const;

    // System configuration folder / (program file name without extension + "Config.json").
    const boost::filesystem::path& defCfgPath() const;
    // Program folder / "res".
    const boost::filesystem::path& resDir() const;
    // Program folder / "licences".
    boost::filesystem::path licensesDir() const;

    // --- The running program ----------------------------------------------------------

    const boost::filesystem::path& exeFullPath() const;
    const boost::filesystem::path& exeDir() const;
    // File name with extension (if it has one).
    const boost::filesystem::path& exeName() const;
    // The product version the program was built with, e.g. "6.6.0.1".
    std::string exeVersion() const;

    // --- Configuration files ------------------------------------------------------------

    // Reads one JSON object from the file (an empty path means defCfgPath()), or from
    // the fallback file when the file cannot be opened. A leading UTF-8 byte-order
    // mark is skipped. Gives an empty value when neither can be opened (silently) or
    // when the file read does not hold one JSON object (with a warning in the log; the
    // fallback is not tried then). Never throws for file or JSON errors.
    json::Value loadCfg(const boost::filesystem::path& path, const boost::filesystem::path& fallback) const;

    // Writes the object with four-space indentation and sorted keys (an empty path
    // means defCfgPath()), creating the folder when missing. The file is replaced in
    // one step: a failure or a crash at any point leaves the old file or the complete
    // new one. When the file is new, pathToRemove (if given and present) is deleted
    // afterwards. Success and failure are logged; never throws.
    bool saveCfg(const json::Object& cfg, const boost::filesystem::path& path,
                 const boost::filesystem::path& pathToRemove) const;

    // --- Files and folders --------------------------------------------------------------

    // A name that is free now for a temporary upload file:
    // system configuration folder / "Tmp" / (prefix + "_" + number + suffix). The folder
    // is created private to the user (0700) when missing. Nothing is created under the
    // name: callers create the file with O_EXCL and pick a new name when it is taken.
    // "/", "\", NUL and control characters in prefix and suffix become "_"; the prefixes
    // "." and ".." are refused. Throws on file-system errors.
    boost::filesystem::path genPath4TempFile(const std::string& prefix, const std::string& suffix) const;

    // True when something exists at the path, whatever its type. Throws when that
    // cannot be found out.
    bool chkCanReadPath(const boost::filesystem::path& path) const;

    // Creates the folder with missing parents when it does not exist. The flags are
    // kept for callers and have no effect. Throws on file-system errors.
    void chkCreateDirPerms(const boost::filesystem::path& dir, bool, bool, bool) const;

    // A file is copied to a target that must not exist; a folder as copyDir(from, to,
    // false). Throws on file-system errors.
    void copy(const boost::filesystem::path& from, const boost::filesystem::path& to) const;

    // Copies a folder tree. Without overwrite, files already in the target are kept
    // and the others added. With overwrite, the target afterwards holds exactly the
    // source: the copy is made beside the target and swapped in, so a failed copy
    // leaves the old target untouched. Symbolic links are copied as links, never
    // followed, and special files (pipes, sockets, devices) are skipped, so nothing
    // outside the source tree is read. Throws on file-system errors.
    void copyDir(const boost::filesystem::path& from, const boost::filesystem::path& to, bool overwrite) const;

    // Renames, replacing a target file. Across file systems the source is copied (a
    // folder with everything in it; a file under a temporary name renamed into place)
    // and removed once the copy is complete. Failures are logged as a warning and
    // give false.
    bool move(const boost::filesystem::path& from, const boost::filesystem::path& to) const;

    // Moves a file only when no other process has it open, and never over an existing
    // target. The probe is a write lease on the file (flock where leases are not
    // available), held until the move is done, so nobody can open the file between
    // the probe and the rename. A folder is moved when the target does not exist.
    bool lockAndMovePath(const boost::filesystem::path& from, const boost::filesystem::path& to) const;

private:
    Platform();
    ~Platform();

    // Copies the tree into the folder, keeping files that are already there.
    void copyDirImpl(const boost::filesystem::path& from, const boost::filesystem::path& to) const;

    boost::filesystem::path initExeFullPath() const;
    boost::filesystem::path initExeDir() const;
    boost::filesystem::path initExeName() const;
    std::string initExeVer() const;
    boost::filesystem::path initDefCfgPath() const;
    boost::filesystem::path initResPath() const;
    boost::filesystem::path initSysCfgDir() const;
    boost::filesystem::path initUserCfgDir() const;

    const std::string prefix_{"VL"};
    const boost::filesystem::path dirName_{"Vellomar"};
    boost::filesystem::path logDir_;

    OnceValue<boost::filesystem::path> exeFullPath_;
    OnceValue<boost::filesystem::path> exeName_;
    OnceValue<boost::filesystem::path> exeDir_;
    OnceValue<std::string> exeVersion_;
    OnceValue<boost::filesystem::path> defCfgPath_;
    OnceValue<boost::filesystem::path> resDir_;
    OnceValue<boost::filesystem::path> sysCfgDir_;
    OnceValue<boost::filesystem::path> userCfgDir_;
};
