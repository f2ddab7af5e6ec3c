#pragma once

#include "Sender.h"

#include "printer/common/PrnHandleOrName.h"

#include <string>

namespace vlprn {

// Copies a raw job unchanged into a new file named by the printer's template.
class SenderToFile : public Sender {
public:
    SenderToFile(PrnHandleOrName& printer, std::u16string documentName, std::uint32_t jobId);
    ~SenderToFile() override;

    bool init(JobDataReader& reader) override;
    bool sendPage(const void* data, std::uint32_t size) override;
    bool finalize(bool ok) override;
    std::uint32_t getJobId() const override { return jobId_; }
    const std::u16string& fileName() const { return fileName_; }
    // Closes and deletes a file made for an attempt that failed before it read anything.
    void discard();

private:
    void createFilename();
    void closeFile();

    PrnHandleOrName& printer_;
    std::u16string documentName_;
    std::u16string fileName_;
    std::uint32_t jobId_;
    int fd_ = -1;
};

} // namespace vlprn
