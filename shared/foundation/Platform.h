#pragma once

#include "shared/foundation/JsonObject.h"
#include "shared/foundation/JsonValue.h"
#include "shared/foundation/OnceValue.h"

#include <boost/filesystem/path.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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
// PlatformCfg.cpp (configuration files), PlatformFiles.cpp (files and folders),
// PlatformHostFacts.cpp (host and user facts), PlatformExec.cpp (starting programs),
// PlatformConsole.cpp (the password prompt), PlatformText.cpp (text conversions).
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
    // available), held through the rename, so nobody can open the file between the
    // probe and the rename; an opener meanwhile waits for the release. Across file
    // systems the file is renamed under the probe to a hidden name beside it, then
    // copied without the probe and removed; a failed copy leaves no partial file in
    // the target folder and gives the file its name back. A folder is moved when the
    // target does not exist.
    bool lockAndMovePath(const boost::filesystem::path& from, const boost::filesystem::path& to) const;

    // --- Host, user, process and text facilities ---------------------------------------
    // Facts are read once per process (thread-safe) and kept; userEmail is read afresh.

    // The account name of the process; "error_user_name" when it cannot be read.
    const std::string& osUser();
    // The account's mail name: account + "@" + the full host name (Linux accounts have
    // no principal name of their own).
    std::string userEmail();
    // The fully qualified host name; "error_host_name" when it cannot be read.
    const std::string& fullHostName() const;
    // "Windows " + kernel name and release + " x64": the frame the operator's server
    // parses; "unknown" inside it when the kernel cannot be asked.
    const std::string& osNameWithVersion() const;
    unsigned int pid() const;
    // MAC addresses (12 lowercase hex digits) and unicast IPs (no 127.0.0.1, no ::1;
    // link-local kept) of all adapters.
    const std::vector<std::string>& netMACs() const;
    const std::vector<std::string>& netIPs() const;
    // True when the effective user is root.
    bool runningAsRoot() const;

    // Starts argv[0] (searched in PATH when it holds no slash) with the arguments as
    // they are, no shell, no descriptor beyond the standard three. waitMs 0: returns
    // the new pid without waiting. Otherwise waits up to waitMs: the pid when it ended
    // with 0, else 0 and an error line with the exit status (333333 when it did not end
    // in time; it keeps running). Children nobody waits for are reaped. Never throws;
    // failures are logged. out and err are not used.
    unsigned int exec(const char* const argv[], uint64_t waitMs, std::string* out = nullptr,
                      std::string* err = nullptr) const;
    // Opens a file with the desktop's handler (xdg-open), runs a program with the
    // parameters (split as a Windows command line, never by a shell), or runs it as root
    // through pkexec when elevated. True when it was started; it is not waited for.
    bool shellOpenExec(const boost::filesystem::path& file, const std::string& params, bool elevated) const;
    // Writes the prompt and reads one line from the console without echo. Backspace
    // (0x08 or 0x7F) removes the last character; the terminal is restored on return.
    std::string readPassCin(const std::string& prompt) const;

    // UTF-8 <-> wide text (UTF-32 on this platform). Invalid input becomes U+FFFD.
    static std::wstring utf82wide(const std::string& text);
    static std::wstring utf82wide(const char* text, size_t bytes);
    static std::string wide2utf8(const std::wstring& text);
    static std::string wide2utf8(const wchar_t* text, size_t chars);
    // UTF-8 <-> UTF-16 for files and wire formats that carry UTF-16.
    static std::u16string utf82utf16(const std::string& text);
    static std::string utf162utf8(const std::u16string& text);
    // Replaces each %NAME% by the variable's value; undefined names stay as written.
    static std::string expandEnvVars(std::string text);
    static std::wstring expandEnvVars(std::wstring text);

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

    struct NetAddrs {
        std::vector<std::string> macs;
        std::vector<std::string> ips;
    };
    // Fills both lists, once per process.
    const NetAddrs& initNetAddrs() const;

    OnceValue<std::string> osUser_;
    OnceValue<std::string> fullHostName_;
    OnceValue<std::string> osNameWithVersion_;
    OnceValue<NetAddrs> netAddrs_;
};
