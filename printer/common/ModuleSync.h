#pragma once

#include "printer/platform/NamedSemaphore.h"
#include "printer/platform/SharedMemory.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace vlprn {

// Longest id a writer stores, in characters; a longer one is stored empty.
inline constexpr std::size_t MAX_PACK_ID_UNITS = 2600;

// One side of a job's rendezvous. The base answers false, nothing and nothing for the
// operations of the memory side.
class SyncObject {
public:
    virtual ~SyncObject() = default;
    virtual bool wait(std::chrono::milliseconds timeout) = 0;
    virtual void signal() = 0;
    virtual bool setPackId(const std::u16string& id, bool global);
    virtual std::optional<std::u16string> getPackId();
    virtual void waitForGetPackId();
};

// The document-event component's and the announcing starter's view of the semaphore.
class DocEventToExeStarter : public SyncObject {
public:
    explicit DocEventToExeStarter(prn::NamedSemaphore semaphore) : semaphore_(std::move(semaphore)) {}
    bool wait(std::chrono::milliseconds timeout) override;
    void signal() override;

private:
    prn::NamedSemaphore semaphore_;
};

// The print processor's and the waiting starter's view: the semaphore and the memory that
// carries the mailing id from the first to the second.
class ExeStarterToPrnProc : public SyncObject {
public:
    ExeStarterToPrnProc(prn::NamedSemaphore semaphore, std::u16string objectName);
    // A writer removes the memory it made: the reader has mapped it or gave up by now.
    ~ExeStarterToPrnProc() override;

    // Waits for the print processor's two units; see the protocol in ModuleSync.cpp.
    bool wait(std::chrono::milliseconds timeout) override { return waitForPrintProcessor(timeout); }
    void signal() override;
    bool setPackId(const std::u16string& id, bool global) override;
    std::optional<std::u16string> getPackId() override;
    void waitForGetPackId() override { waitForGetPackId(std::chrono::milliseconds(100)); }
    // `poll` between looks at the memory, 200 looks at most.
    void waitForGetPackId(std::chrono::milliseconds poll);
    bool waitForPrintProcessor(std::chrono::milliseconds timeout);

private:
    prn::NamedSemaphore semaphore_;
    std::u16string memName_;
    std::optional<prn::SharedMemory> written_;
    int roundsLeft_ = 10000;
};

// Makes and opens the named objects of one printer's jobs.
class ModuleSync {
public:
    static constexpr int KIND_ANNOUNCE = 1;
    static constexpr int KIND_WRITER = 2;
    static constexpr int KIND_WAIT = 3;

    explicit ModuleSync(std::u16string printerName) : printerName_(std::move(printerName)) {}

    static std::u16string syncName(const std::u16string& printerName, std::uint32_t jobId);
    std::unique_ptr<SyncObject> open(std::uint32_t jobId, int kind) const;
    // Kind 1 opens for waiting; other kinds make the job's semaphore (count 0, maximum 2).
    std::unique_ptr<SyncObject> create(std::uint32_t jobId, int kind) const;
    // Removes the job's semaphore name (the creator after the starter ended, the starter
    // after its wait); holders keep working.
    bool remove(std::uint32_t jobId) const;

private:
    std::u16string printerName_;
};

// An id the desktop program may be given: 1-29 of [0-9A-Za-z_.-], not "." or "..", not
// starting with '-'.
bool isAcceptablePackId(std::u16string_view id);

} // namespace vlprn
