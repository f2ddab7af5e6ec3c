#pragma once

// Addresses of files in upload sessions: "/direct_upload/<session>/<file name>".
#include <string>

namespace vlopsim {

// Undoes %XX escapes; false when an escape is malformed.
bool urlDecode(const std::string& text, std::string& decoded);

// Splits a path below "/direct_upload/" into the session id and the file name, both
// URL-decoded when `encoded` is true (the PUT's address), as they stand otherwise (the
// "uri" of propfind, whose name the client leaves unencoded). False for any other path.
bool splitUploadPath(const std::string& path, std::string& sid, std::string& name, bool encoded);

// A name that can become one file below a session folder: not empty, not "." or "..",
// no "/" or "\", no control characters.
bool safeFileName(const std::string& name);

} // namespace vlopsim
