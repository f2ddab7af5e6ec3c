/*
 * Turns job processors into opaque handles and back. createDataHandle puts a record into one
 * process-wide set, handleToDataPtr looks a handle up there, and releasePPData takes it out and
 * destroys it. One mutex guards the set in all three.
 */
#include "PPData.h"

#include "printer/common/PrinterLog.h"
#include "printer/platform/LastError.h"

#include <mutex>
#include <unordered_set>

namespace vlprn {

namespace {

// The live records. A control thread may resolve a handle while the print thread works on
// it; only ClosePrintProcessor, after both are done, takes it out.
struct LiveHandles {
    std::mutex mutex;
    std::unordered_set<const PPData*> records;
};

LiveHandles& liveHandles()
{
    static LiveHandles handles;
    return handles;
}

} // namespace

void* createDataHandle(std::unique_ptr<JobProcessor> processor)
{
    auto record = std::make_unique<PPData>();
    record->processor = std::move(processor);
    auto& live = liveHandles();
    std::lock_guard lock(live.mutex);
    // Inserted while the unique_ptr still owns the record, so a failed insert frees it instead of
    // leaking it.
    live.records.insert(record.get());
    return record.release();
}

JobProcessor* handleToDataPtr(void* handle)
{
    auto* record = static_cast<PPData*>(handle);
    auto& live = liveHandles();
    std::lock_guard lock(live.mutex);
    // The set is asked first: the signature may be read only once the pointer is known to be live.
    if (!record || !live.records.contains(record) || record->signature != PPData::SIGNATURE)
        return nullptr;
    return record->processor.get();
}

bool releasePPData(void* handle)
{
    if (!handle)
        return true;
    // Declared outside the locked block, so the job is destroyed after the mutex is released and
    // its cleanup holds up no other lookup.
    std::unique_ptr<PPData> record;
    {
        auto& live = liveHandles();
        std::lock_guard lock(live.mutex);
        auto* candidate = static_cast<PPData*>(handle);
        if (!live.records.contains(candidate) || candidate->signature != PPData::SIGNATURE) {
            printerLog(u"releasePPData failed!");
            prn::setLastError(prn::ERROR_INVALID_HANDLE);
            return false;
        }
        live.records.erase(candidate);
        candidate->signature = 0;
        record.reset(candidate);
    }
    return true;
}

} // namespace vlprn
