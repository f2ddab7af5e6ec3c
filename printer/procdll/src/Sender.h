#pragma once

#include "JobDataReader.h"

#include <cstdint>

namespace vlprn {

// Where a job processor puts the job: the capture library or a file.
class Sender {
public:
    virtual ~Sender() = default;
    virtual bool init(JobDataReader& reader) = 0;
    virtual bool sendPage(const void* data, std::uint32_t size) = 0;
    virtual bool finalize(bool ok) = 0;
    virtual std::uint32_t getJobId() const = 0;
};

} // namespace vlprn
