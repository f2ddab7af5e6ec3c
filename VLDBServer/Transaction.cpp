/*
 * Keeps one engine transaction open on a borrowed session and restarts it after a conflict. In the
 * caller's loop, isRetryable marks an error as worth another attempt, and the following retry()
 * acts on that mark by rolling back, pausing and beginning again. active_ records whether a
 * transaction is open, which is what the destructor goes by.
 */
#include "VLDBServer/Transaction.h"

#include "platform/esl/Session.h"
#include "shared/foundation/Log.h"

#include <chrono>
#include <random>
#include <thread>
#include <unordered_set>

#define DB_UNIT "Transaction"

namespace DB {

bool Transaction::isRetryableCode(std::int32_t code)
{
    static const std::unordered_set<std::int32_t> codes = {
        esl::err::WriteConflict,   esl::err::TransTooDeep,     esl::err::WriteConflictPrimaryIndex,
        esl::err::RollbackRequired, esl::err::TableLocked,     esl::err::TableInUse,
        esl::err::TooManyOpenTablesAndCleanupTimedOut,         esl::err::RecordNotFound,
        esl::err::NoCurrentRecord, esl::err::RecordPrimaryChanged, esl::err::KeyDuplicate,
        esl::err::AlreadyPrepared, esl::err::DataHasChanged,
    };
    return codes.count(code) != 0;
}

void Transaction::sleepPause(std::chrono::milliseconds pause)
{
    std::this_thread::sleep_for(pause);
}

Transaction::Transaction(esl::Session& session, PauseFn pause) : session_(session), pause_(pause)
{
    DB_ENGINE(session_.beginTransaction());
    active_ = true;
}

Transaction::~Transaction()
{
    if (!active_)
        return;
    // Engine errors are logged rather than passed on, because an exception leaving a destructor
    // ends the process.
    try {
        session_.rollback(true);
    } catch (const esl::Error& e) {
        Log::Lock lock(LogPriority::Error);
        lock.logStreamLine() << "Failed to rollback trasaction S:" << session_.id() << " error code " << e.code();
    }
}

void Transaction::commit()
{
    DB_ENGINE(session_.commitTransaction());
    // Reached only on success; after a failed commit active_ stays true, so retry() or the
    // destructor still rolls back.
    active_ = false;
}

bool Transaction::isRetryable(const DBExc& error)
{
    if (!isRetryableCode(error.code()))
        return false;
    retryPending_ = true;
    return true;
}

bool Transaction::retry()
{
    if (!retryPending_)
        return false;
    // The 121st conflict throws with active_ still true, leaving the rollback to the destructor.
    if (++retries_ > MAX_RETRIES)
        throw DBExc("Transaction made too many attmepts to gain access to a locked item");
    if (g_LogVerbose) {
        Log::Lock lock(LogPriority::Trace);
        lock.logStreamLine() << "Transaction::retry" << " S:" << session_.id() << ' ' << retries_ << " attempt(s) so far.";
    }
    // Cleared first so that a failure in the rollback or the new begin does not make the
    // destructor roll back again.
    active_ = false;
    DB_ENGINE(session_.rollback(false));
    retryPending_ = false;
    std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<int> pauseMs(0, 1000);
    pause_(std::chrono::milliseconds(pauseMs(generator)));
    DB_ENGINE(session_.beginTransaction());
    active_ = true;
    return true;
}

NotifyingTransaction::NotifyingTransaction(esl::Session& session, DBInstances::Instance* instance, std::string changeText,
                                           PauseFn pause)
    : Transaction(session, pause), instance_(instance), changeText_(std::move(changeText))
{
}

void NotifyingTransaction::commit()
{
    // Monitors hear only of committed work: if this throws, no notice goes out. The method is not
    // virtual, so a call through a Transaction reference would skip the notice. A null instance
    // also means none.
    Transaction::commit();
    if (instance_)
        DBInstances::notifyCommit(*instance_, changeText_);
}

} // namespace DB
