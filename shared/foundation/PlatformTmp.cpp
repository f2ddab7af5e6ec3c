// Stand-ins for the folder half of Platform until it lands.
#include "shared/foundation/PlatformHost.h"

#include <boost/filesystem/operations.hpp>

Platform& Platform::inst()
{
    static Platform platform;
    return platform;
}

const boost::filesystem::path& Platform::exeFullPath() const
{
    std::call_once(exeOnce_, [this] {
        // With an error code the call does not throw; on failure both paths stay empty.
        boost::system::error_code ec;
        exeFullPath_ = boost::filesystem::read_symlink("/proc/self/exe", ec);
        exeName_ = exeFullPath_.filename();
    });
    return exeFullPath_;
}

const boost::filesystem::path& Platform::exeName() const
{
    // Runs the shared one-time read, which also fills exeName_.
    exeFullPath();
    return exeName_;
}
