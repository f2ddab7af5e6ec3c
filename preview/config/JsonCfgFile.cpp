/*
 * Reads and writes settings files that hold one JSON object. A merging save first loads the
 * present content through the reader, lays the new members over it and then writes the whole text
 * back; a replacing save skips the load. Failures end in the log and in the return value.
 */
#include "preview/config/JsonCfgFile.h"

#include "shared/foundation/FileUtil.h"
#include "shared/foundation/JsonStream.h"
#include "shared/foundation/Log.h"

#include <boost/filesystem/operations.hpp>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vlconfig {

json::Object readJsonFile(const boost::filesystem::path& path)
{
    std::ifstream in(path.string(), std::ios::binary);
    if (!in.is_open())
        return {};
    try {
        json::Object obj;
        in >> obj;
        return obj;
    } catch (const std::runtime_error& e) {
        Log::Lock lock(LogPriority::Error);
        lock.logStreamLine() << "Failed to read configuration file at " << path << ". " << e.what() << std::endl;
    }
    return {};
}

bool saveCfgFile(const boost::filesystem::path& path, json::Object values, bool replace)
{
    try {
        const bool isNew = !boost::filesystem::exists(path);
        // A bare file name has no parent folder to make.
        if (isNew && path.has_parent_path())
            boost::filesystem::create_directories(path.parent_path());

        json::Object content;
        if (replace) {
            content = values;
        } else {
            if (!isNew)
                content = readJsonFile(path);
            // Only top-level keys are visited, so a nested object is replaced whole. For example,
            // {"a":1,"b":2} merged with {"a":null,"c":3} becomes {"b":2,"c":3}.
            for (auto it = values.begin(); it != values.end(); ++it) {
                if (it.value().isNull())
                    content.erase(it.key());
                else
                    content.setAt(it.key(), it.value());
            }
        }

        // The text is complete in memory before the replacement begins, so a failure to format it
        // returns with the old file untouched.
        std::ostringstream text;
        text << json::setOStreamIdent(4) << json::setOStreamSorted << content;
        if (!text) {
            Log::Lock lock(LogPriority::Warning);
            lock.logStreamLine() << "Failed to save configuration file at " << path << std::endl;
            return false;
        }
        fileUtil::AtomicFileReplace file(path);
        file.write(text.str());
        file.commit();
        return true;
    } catch (const std::runtime_error& e) {
        Log::Lock lock(LogPriority::Error);
        lock.logStreamLine() << "Failed to save configuration file at " << path << ". " << e.what() << std::endl;
    }
    return false;
}

} // namespace vlconfig
