#pragma once

#include "VLDBServer/DBExc.h"
#include "VLDBServer/DBInstances.h"

#include <chrono>
#include <cstdint>
#include <string>

namespace esl {
class Session;
}

namespace DB {

// One engine transaction on a connection's session, retried when another writer got in
// the way. Every writer runs the same loop:
//
//     DB::Transaction trans(session);
//     do {
//         try {
//             work();
//             trans.commit();
//         } catch (const DB::DBExc& e) {
//             if (!trans.isRetryable(e))
//                 throw;
//         }
//     } while (trans.retry());
//
// A retry rolls the work back, sleeps a random 0..1000 ms without any lock and begins
// again; after 120 retries the unit of work fails. An open transaction is rolled back
// when the object ends.
class Transaction {
public:
    static constexpr std::uint64_t MAX_RETRIES = 120;

    // Sleeps for the pause drawn before a retry; tests pass one that does not sleep.
    using PauseFn = void (*)(std::chrono::milliseconds);
    static void sleepPause(std::chrono::milliseconds pause);

    explicit Transaction(esl::Session& session, PauseFn pause = &sleepPause);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void commit();
    // True (and a retry is due) when the error's code is one of the engine's conflict codes.
    bool isRetryable(const DBExc& error);
    // Rolls back and begins again after a random pause when a retry is due; false otherwise.
    bool retry();

    std::uint64_t retries() const { return retries_; }
    static bool isRetryableCode(std::int32_t code);

protected:
    esl::Session& session_;

private:
    PauseFn pause_;
    bool active_ = false;
    bool retryPending_ = false;
    std::uint64_t retries_ = 0;
};

// A transaction of the mailing records: its commit stamps the database's instance record
// and sends the change text to the database's monitors.
class NotifyingTransaction : public Transaction {
public:
    NotifyingTransaction(esl::Session& session, DBInstances::Instance* instance, std::string changeText,
                         PauseFn pause = &sleepPause);

    void commit();
    std::string& changeText() { return changeText_; }

private:
    DBInstances::Instance* instance_;
    std::string changeText_;
};

} // namespace DB
