// Platform: the instance, the product's folders and the running program.
#include "shared/foundation/Platform.h"

#include "generated/Version.h"
#include "shared/foundation/KnownFolders.h"

#include <boost/filesystem/operations.hpp>

// Hands out one shared instance whose paths are worked out on first request. Each lazy getter
// passes its own init method to a OnceValue, and that init method may call other getters: the
// default configuration path needs the system folder and the program name, and the name needs the
// full path. These dependencies must stay free of cycles. The log folder stands apart, as it is
// set in the constructor.
Platform& Platform::inst()
{
    static Platform platform;
    return platform;
}

// Reads dirName_, so that member must stay declared before logDir_ in the class.
Platform::Platform() : logDir_(knownFolders::programData() / dirName_ / "log") {}

Platform::~Platform() = default;

// References already obtained from vellomarLogDir() see the new path, since the member itself is
// overwritten.
void Platform::changeLogDir(boost::filesystem::path dir) { logDir_ = std::move(dir); }

const boost::filesystem::path& Platform::vellomarSystemConfigDir() const
{
    return sysCfgDir_.get([this] { return initSysCfgDir(); });
}

const boost::filesystem::path& Platform::vellomarUserConfigDir() const
{
    return userCfgDir_.get([this] { return initUserCfgDir(); });
}

const boost::filesystem::path& Platform::defCfgPath() const
{
    return defCfgPath_.get([this] { return initDefCfgPath(); });
}

const boost::filesystem::path& Platform::resDir() const
{
    return resDir_.get([this] { return initResPath(); });
}

// Built anew on each call and returned by value; only exeDir() behind it is kept.
boost::filesystem::path Platform::licensesDir() const { return exeDir() / "licences"; }

const boost::filesystem::path& Platform::exeFullPath() const
{
    return exeFullPath_.get([this] { return initExeFullPath(); });
}

const boost::filesystem::path& Platform::exeDir() const
{
    return exeDir_.get([this] { return initExeDir(); });
}

const boost::filesystem::path& Platform::exeName() const
{
    return exeName_.get([this] { return initExeName(); });
}

std::string Platform::exeVersion() const
{
    return exeVersion_.get([this] { return initExeVer(); });
}

boost::filesystem::path Platform::initExeFullPath() const
{
    // The kernel's link to the program file; it names the file even when the program
    // was started through a symbolic link or a relative path.
    return boost::filesystem::read_symlink("/proc/self/exe");
}

boost::filesystem::path Platform::initExeDir() const { return exeFullPath().parent_path(); }

boost::filesystem::path Platform::initExeName() const { return exeFullPath().filename(); }

std::string Platform::initExeVer() const { return VL_PRODUCT_VERSION; }

// Only the last extension is dropped: "agent.bin" gives "agentConfig.json", "a.b.bin" gives
// "a.bConfig.json".
boost::filesystem::path Platform::initDefCfgPath() const
{
    return vellomarSystemConfigDir() / (exeName().stem().string() + "Config.json");
}

boost::filesystem::path Platform::initResPath() const { return exeDir() / "res"; }

// Not affected by changeLogDir().
boost::filesystem::path Platform::initSysCfgDir() const { return knownFolders::programData() / dirName_; }

boost::filesystem::path Platform::initUserCfgDir() const { return knownFolders::localAppData() / dirName_; }
