#pragma once

#include "JobDataReader.h"

#include <cstdint>
#include <vector>

namespace vlprn {

// Takes the page metafiles out of a job's spool stream (docs/formats/spool-stream.md).
class Parser {
public:
    // Reads the header record. True also when there is no data at all (an empty job).
    bool init(JobDataReader& reader);
    // The next page (valid until the next call), or null at the end or on a failure; the
    // continue flag tells which.
    const std::uint8_t* get1Page(std::uint32_t& size);
    std::uint8_t& continueFlag() { return continue_; }

private:
    bool readInto(std::uint32_t size);
    // Tells the loading program why the job fails: the record just announced exceeds the limit.
    void reportTooLarge() const;

    JobDataReader* reader_ = nullptr;
    std::uint8_t continue_ = 0;
    std::uint32_t type_ = 0;
    std::uint32_t recordSize_ = 0;
    std::uint32_t pagesRead_ = 0;
    std::vector<std::uint8_t> buffer_;
};

} // namespace vlprn
