#include "Library.h"

#include "LastError.h"

#include <dlfcn.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <utility>

namespace prn {

namespace {

// The folder of the file this code runs from: the program, or the library that carries it.
// For the program itself the loader names only its argv[0], which a print server sets to
// the device URI: the program's file is the one the kernel ran.
std::filesystem::path moduleFolder()
{
    Dl_info info{};
    if (::dladdr(reinterpret_cast<const void*>(&moduleFolder), &info) == 0 || !info.dli_fname)
        return {};
    const bool inProgram = std::strcmp(info.dli_fname, program_invocation_name) == 0 ||
                           !std::filesystem::path(info.dli_fname).is_absolute();
    std::error_code error;
    const auto file = std::filesystem::canonical(inProgram ? "/proc/self/exe" : info.dli_fname, error);
    return error ? std::filesystem::path() : file.parent_path();
}

} // namespace

std::optional<std::filesystem::path> Library::resolve(const std::string& name)
{
    if (name.empty() || name.find('\0') != std::string::npos)
        return std::nullopt;
    std::filesystem::path path(name);
    if (path.is_absolute())
        return path;
    if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos || name == "." || name == "..")
        return std::nullopt;
    if (const char* folder = std::getenv("VL_LIB_DIR")) {
        if (!std::filesystem::path(folder).is_absolute())
            return std::nullopt;
        return std::filesystem::path(folder) / name;
    }
    return installedLibrary(moduleFolder(), name);
}

std::optional<std::filesystem::path> Library::installedLibrary(const std::filesystem::path& moduleFolder,
                                                               const std::string& name)
{
    // An installed copy keeps every library in lib/vellomar: beside a library or helper
    // there, one folder over from bin/, two from CUPS's backend folder (lib/cups/backend).
    if (moduleFolder.empty())
        return std::nullopt;
    for (const char* relative : {".", "../lib/vellomar", "../../vellomar"}) {
        const auto candidate = (moduleFolder / relative / name).lexically_normal();
        std::error_code error;
        if (std::filesystem::is_regular_file(candidate, error))
            return candidate;
    }
    return std::nullopt;
}

std::optional<Library> Library::load(const std::string& name)
{
    auto path = resolve(name);
    if (!path) {
        setLastError(ERROR_MOD_NOT_FOUND);
        return std::nullopt;
    }
    void* handle = ::dlopen(path->c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle) {
        setLastError(ERROR_MOD_NOT_FOUND);
        return std::nullopt;
    }
    return Library(handle);
}

Library::Library(Library&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

Library& Library::operator=(Library&& other) noexcept
{
    if (this != &other) {
        if (handle_)
            ::dlclose(handle_);
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

Library::~Library()
{
    if (handle_)
        ::dlclose(handle_);
}

void* Library::symbol(const char* name) const
{
    void* address = handle_ && name ? ::dlsym(handle_, name) : nullptr;
    if (!address)
        setLastError(ERROR_PROC_NOT_FOUND);
    return address;
}

} // namespace prn
