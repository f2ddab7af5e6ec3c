// Platform: loading and saving JSON configuration files.
#include "shared/foundation/Platform.h"

#include "shared/foundation/FileUtil.h"
#include "shared/foundation/JsonStream.h"
#include "shared/foundation/Log.h"

#include <boost/filesystem/operations.hpp>

#include <sys/stat.h>

#include <fstream>
#include <sstream>

namespace fs = boost::filesystem;

namespace {

// Skips a UTF-8 byte-order mark at the start of the stream.
void skipByteOrderMark(std::istream& in)
{
    char head[3] = {};
    in.read(head, sizeof head);
    if (in.gcount() == 3 && head[0] == '\xEF' && head[1] == '\xBB' && head[2] == '\xBF')
        return;
    // A file of one or two bytes is parsed from its start; an empty file stays failed
    // and is reported as the unreadable stream it is.
    if (in.gcount() > 0)
        in.clear();
    in.seekg(0);
}

} // namespace

json::Value Platform::loadCfg(const fs::path& pathIn, const fs::path& fallback) const
{
    const fs::path path = pathIn.empty() ? defCfgPath() : pathIn;
    fs::path reading = path;
    try {
        std::ifstream in(path.string(), std::ios::binary);
        if (!in.is_open() && !fallback.empty()) {
            reading = fallback;
            in.open(fallback.string(), std::ios::binary);
        }
        if (!in.is_open())
            return json::Value();
        skipByteOrderMark(in);
        json::Object cfg;
        in >> cfg;
        return cfg;
    } catch (const std::exception& e) {
        Log::Lock lock(LogPriority::Warning);
        lock.logStreamLine() << "Failed to load config file " << path << ". Error reading " << reading << ". "
                             << e.what() << std::endl;
    }
    return json::Value();
}

bool Platform::saveCfg(const json::Object& cfg, const fs::path& pathIn, const fs::path& pathToRemove) const
{
    const fs::path path = pathIn.empty() ? defCfgPath() : pathIn;
    try {
        const bool existed = fs::exists(path);
        if (!existed && !path.parent_path().empty() && !fs::exists(path.parent_path()))
            fs::create_directories(path.parent_path());

        std::ostringstream text;
        text << json::setOStreamIdent(4) << json::setOStreamSorted << cfg;
        if (!text.good()) {
            Log::Lock lock(LogPriority::Error);
            lock.logStreamLine() << "Failed to save configuration to " << path << std::endl;
            return false;
        }
        // Written beside the file and renamed over it: a failed or interrupted save
        // keeps the previous configuration.
        fileUtil::AtomicFileReplace file(path);
        file.write(text.str());
        file.commit();
        {
            Log::Lock lock(LogPriority::Info);
            lock.logStreamLine() << "Configuration saved to " << path << std::endl;
        }
        if (!existed) {
            struct stat st;
            if (::stat(path.c_str(), &st) == 0 && (st.st_mode & S_IWUSR) == 0)
                ::chmod(path.c_str(), (st.st_mode & 07777) | S_IWUSR);
            boost::system::error_code ignored;
            if (!pathToRemove.empty() && fs::exists(pathToRemove, ignored))
                fs::remove(pathToRemove, ignored);
        }
        return true;
    } catch (const std::runtime_error& e) {
        Log::Lock lock(LogPriority::Error);
        lock.logStreamLine() << "Faid to save configuration to " << path << " Error: " << e.what() << std::endl;
    }
    return false;
}
