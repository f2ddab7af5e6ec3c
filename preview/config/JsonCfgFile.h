#pragma once

#include "shared/foundation/JsonObject.h"

#include <boost/filesystem/path.hpp>

namespace vlconfig {

// The file's JSON object; an empty object when the file cannot be opened (silently) or
// does not hold a JSON object (one error line in the log). Never throws.
json::Object readJsonFile(const boost::filesystem::path& path);

// Stores values in the settings file: merged into its top-level members (a null value
// erases its key) or, with replace, as the file's whole content. Missing folders are
// made. The text (keys sorted, indent 4) goes to a temporary file beside it that is
// synced and renamed over the old one, so the file is always either the old or the new
// one. False after a logged failure; never throws.
bool saveCfgFile(const boost::filesystem::path& path, json::Object values, bool replace = false);

} // namespace vlconfig
