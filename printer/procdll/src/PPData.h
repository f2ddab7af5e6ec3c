#pragma once

#include "JobProcessor.h"

#include <cstdint>
#include <memory>

namespace vlprn {

// The handle OpenPrintProcessor gives the spooler. A handle counts only while it is in the
// process's set of live records and still carries the signature, so a stale or foreign
// pointer is refused without ever being read.
struct PPData {
    static constexpr std::uint32_t SIGNATURE = 0x56504C50;  // "PLPV"

    std::uint32_t signature = SIGNATURE;
    std::unique_ptr<JobProcessor> processor;
};

// Registers a new record and hands out its handle.
void* createDataHandle(std::unique_ptr<JobProcessor> processor);
// The job processor of a live handle, else null (logged).
JobProcessor* handleToDataPtr(void* handle);
// Null: true. Unknown: false (logged, ERROR_INVALID_HANDLE). Else the record is taken out of
// the set and destroyed with its job.
bool releasePPData(void* handle);

} // namespace vlprn
