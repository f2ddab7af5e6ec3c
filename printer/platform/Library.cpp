#include "Library.h"

#include "LastError.h"

#include <dlfcn.h>

#include <cstdlib>
#include <utility>

namespace prn {

std::optional<std::filesystem::path> Library::resolve(const std::string& name)
{
    if (name.empty() || name.find('\0') != std::string::npos)
        return std::nullopt;
    std::filesystem::path path(name);
    if (path.is_absolute())
        return path;
    if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos || name == "." || name == "..")
        return std::nullopt;
    const char* folder = std::getenv("VL_LIB_DIR");
    if (!folder || !std::filesystem::path(folder).is_absolute())
        return std::nullopt;
    return std::filesystem::path(folder) / name;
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
