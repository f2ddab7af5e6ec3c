#pragma once

#include <string>

namespace DB {

// Receives progress reports of long database operations (maintenance waits, backup,
// restore): a percentage and a text for the user.
class DBProgressCallback {
public:
    virtual ~DBProgressCallback() = default;
    virtual void onProgress(int percent, const std::string& text) = 0;
};

} // namespace DB
