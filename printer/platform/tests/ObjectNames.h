#pragma once

#include "printer/platform/ObjectName.h"
#include "printer/platform/WideText.h"

#include <sys/mman.h>
#include <unistd.h>

#include <string>

namespace prntest {

// A named-object name no other test run uses, whose object is removed when the test ends.
class ScratchObjectName {
public:
    explicit ScratchObjectName(const char* tag, bool global = true)
        : name_(prn::toUtf16(std::string(global ? "Global\\" : "Local\\") + "vltest-" + std::to_string(::getpid())
                             + "-" + tag))
    {
    }
    ~ScratchObjectName() { ::shm_unlink(posix().c_str()); }
    ScratchObjectName(const ScratchObjectName&) = delete;
    ScratchObjectName& operator=(const ScratchObjectName&) = delete;

    const std::u16string& name() const { return name_; }
    std::string posix() const { return prn::posixObjectName(name_); }

private:
    std::u16string name_;
};

} // namespace prntest
