/*
 * Loads a settings file as one JSON object and saves one by replacing the file in a single step.
 */
#include "service/core/ConfigFile.h"

#include "shared/foundation/FileUtil.h"

#include <fstream>
#include <iterator>
#include <sstream>

namespace VLSvc::configFile {

std::optional<json::Object> read(const boost::filesystem::path& file)
{
    std::ifstream in(file.string(), std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        throw std::runtime_error("cannot read " + file.string());
    if (text.rfind("\xEF\xBB\xBF", 0) == 0)
        text.erase(0, 3);
    // An empty or all-blank file counts as an empty object, so nullopt is left for a file that
    // cannot be opened.
    if (text.find_first_not_of(" \t\r\n") == std::string::npos)
        return json::Object();
    return json::strToObject(text);
}

void write(const boost::filesystem::path& file, const json::Object& obj)
{
    std::ostringstream os;
    os << json::setOStreamIdent(4) << json::setOStreamNotSorted << obj;
    if (!os)
        throw std::runtime_error("cannot serialise the settings");
    // The text is complete before the replacement starts, so a serialising error leaves the old
    // file untouched.
    std::string text = os.str();
    text += '\n';
    fileUtil::AtomicFileReplace out(file);
    out.setMode(0644);
    out.write(text);
    out.commit();
}

} // namespace VLSvc::configFile
