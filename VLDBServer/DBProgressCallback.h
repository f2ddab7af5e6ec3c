#pragma once

#include <string>

namespace DB {

// Receives progress reports of long database operations (maintenance waits, backup,
// restore, cleanup): a percentage of the whole operation and a text for the user.
//
// An operation runs in phases, each with a share of the whole. base is what the phases
// finished so far have reached: a phase reports base + its own progress scaled to its
// share (never above 100) and, when it ends, makes its last reported percentage the
// new base.
class DBProgressCallback {
public:
    virtual ~DBProgressCallback() = default;
    virtual void report(int percent, const std::string& text) = 0;

    int base = 0;
};

} // namespace DB
