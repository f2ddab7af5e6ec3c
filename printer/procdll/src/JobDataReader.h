#pragma once

#include "JobControl.h"

#include "printer/platform/Spooler.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace vlprn {

// The job's data for one attempt, read only through here so that pause and abort act at
// the next read.
class JobDataReader {
public:
    // Opens the data under the document name PrintDocumentOnPrintProcessor received.
    explicit JobDataReader(std::u16string_view documentName);
    explicit JobDataReader(prn::JobData data) : data_(std::move(data)) {}

    bool hasData() const { return data_.has_value(); }
    void setJobControl(JobControl* control)
    {
        control_ = control;
        aborted_ = control ? std::function<bool()>([control] { return control->isAborted(); }) : nullptr;
    }
    void close() { data_.reset(); }

    // Reads until `size` bytes are in: true when all came. A failing read clears
    // `continueFlag`; the end of the data leaves it. `bytesRead` (when given) gets the count,
    // except when the job is aborted before the first read.
    bool read(void* buffer, std::uint32_t size, std::uint8_t& continueFlag, std::uint32_t* bytesRead);

private:
    std::optional<prn::JobData> data_;
    JobControl* control_ = nullptr;
    std::function<bool()> aborted_;  // ends a read that waits for data still being spooled
};

} // namespace vlprn
