#pragma once
// Temporary home of the Platform class declaration until the folder and configuration
// half lands in Platform.h; the host section below moves there unchanged.

#include <boost/filesystem/path.hpp>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class Platform {
public:
    static Platform& inst();

    // Stand-ins for the folder half's accessors, used by the service frame.
    const boost::filesystem::path& exeFullPath() const;
    const boost::filesystem::path& exeName() const;

    // ---- Host, user, process and text facilities ----------------------------------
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
    // they are, no shell. waitMs 0: returns the new pid without waiting. Otherwise waits
    // up to waitMs: the pid when it ended with 0, else 0 (and an error line with the
    // exit status; 333333 when it did not end in time, and it keeps running). Never
    // throws; failures are logged. out and err are not used.
    unsigned int exec(const char* const argv[], uint64_t waitMs, std::string* out = nullptr,
                      std::string* err = nullptr) const;
    // Opens a file with the desktop's handler (xdg-open), or runs it as root (pkexec)
    // when elevated; true when the helper was started.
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
    Platform() = default;
    ~Platform() = default;
    Platform(const Platform&) = delete;
    Platform& operator=(const Platform&) = delete;

    void initNetAddrs() const;

    std::once_flag osUserOnce_;
    std::string osUser_;
    mutable std::once_flag hostNameOnce_;
    mutable std::string fullHostName_;
    mutable std::once_flag osNameOnce_;
    mutable std::string osNameWithVersion_;
    mutable std::once_flag netOnce_;
    mutable std::vector<std::string> netMACs_;
    mutable std::vector<std::string> netIPs_;

    mutable std::once_flag exeOnce_;
    mutable boost::filesystem::path exeFullPath_;
    mutable boost::filesystem::path exeName_;
};
