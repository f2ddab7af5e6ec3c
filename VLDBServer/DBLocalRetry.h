#pragma once

// The retry loop shared by every unit of work of DBLocal: the work (which commits at its
// end) runs again after an engine conflict, whichever form the conflict took — a DBExc,
// or the engine's own error from a call not wrapped in DB_ENGINE.

#include "VLDBServer/DBExc.h"
#include "platform/esl/Error.h"

namespace DB::detail {

template <typename Trans, typename Work>
void runWithRetry(Trans& trans, Work&& work)
{
    do {
        try {
            work();
        } catch (const DBExc& e) {
            if (!trans.isRetryable(e))
                throw;
        } catch (const esl::Error& e) {
            DBExc error(e.code(), "DBLocal", __LINE__);
            if (!trans.isRetryable(error))
                throw error;
        }
    } while (trans.retry());
}

} // namespace DB::detail
