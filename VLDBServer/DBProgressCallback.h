#pragma once

#include "VLDBServer/DBExc.h"

#include <string>

namespace DB {

// A long operation that ended early because it was cancelled (the server stops); what it
// had begun is undone as after any other failure.
class OperationCancelled : public DBExc {
public:
    OperationCancelled() : DBExc("The operation was cancelled: the server is stopping") {}
};

// Receives progress reports of long database operations (maintenance waits, backup,
// restore, cleanup): a percentage of the whole operation and a text for the user.
//
// An operation runs in phases, each with a share of the whole. base is what the phases
// finished so far have reached: a phase reports base + its own progress scaled to its
// share (never above 100) and, when it ends, makes its last reported percentage the
// new base.
//
// The operation asks checkCancelled between its steps, so that a stop of the server
// ends it within a step.
class DBProgressCallback {
public:
    virtual ~DBProgressCallback() = default;
    virtual void report(int percent, const std::string& text) = 0;
    // True once the operation should end early.
    virtual bool cancelled() const { return false; }
    // Throws OperationCancelled once the operation should end early.
    void checkCancelled() const
    {
        if (cancelled())
            throw OperationCancelled();
    }

    int base = 0;
};

} // namespace DB
