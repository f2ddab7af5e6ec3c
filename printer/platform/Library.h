#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace prn {

// A loaded shared library. Loaded with RTLD_NODELETE: a capture library keeps I/O threads
// that outlive the last call, so its code must never be unmapped under them.
class Library {
public:
    // A bare file name is looked up in the library folder: $VL_LIB_DIR when it is set, else
    // the installed copy's library folder next to this code (installedLibrary); an absolute
    // path is taken as it is; anything else is refused (ERROR_MOD_NOT_FOUND).
    static std::optional<Library> load(const std::string& name);
    // Where `load` would look for `name`; nothing for a refused name.
    static std::optional<std::filesystem::path> resolve(const std::string& name);
    // `name` in the installed library folder as seen from a program's or library's folder;
    // nothing when it is not there.
    static std::optional<std::filesystem::path> installedLibrary(const std::filesystem::path& moduleFolder,
                                                                 const std::string& name);

    Library(Library&& other) noexcept;
    Library& operator=(Library&& other) noexcept;
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    ~Library();

    // The exported symbol, or null (ERROR_PROC_NOT_FOUND).
    void* symbol(const char* name) const;
    const void* handle() const noexcept { return handle_; }

private:
    explicit Library(void* handle) : handle_(handle) {}
    void* handle_ = nullptr;
};

} // namespace prn
