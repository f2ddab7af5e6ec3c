#pragma once

#include "Sender.h"

#include "printer/common/PrnHandleOrName.h"
#include "printer/common/SendToVLDB.h"
#include "printer/common/compress/CVLCompressSess.h"

#include <memory>
#include <optional>
#include <string>

namespace vlprn {

struct OpenData {
    std::u16string printerName;
    std::u16string documentName;
    std::u16string datatype;
    std::u16string parameters;
    std::u16string outputFile;
    std::uint32_t jobId = 0;
    std::optional<std::string> deviceMode;  // the public part
};

// Hands a captured job's pages to the capture library, compressed one at a time.
class SenderToVL : public Sender {
public:
    SenderToVL(PrnHandleOrName& printer, const OpenData& openData, CompressOptions compressOptions = {});

    bool init(JobDataReader& reader) override;
    bool sendPage(const void* data, std::uint32_t size) override;
    bool finalize(bool ok) override;
    std::uint32_t getJobId() const override { return jobId_; }

private:
    PrnHandleOrName& printer_;
    std::uint32_t jobId_;
    OpenData openData_;
    // One per attempt: a restarted job names and creates its document afresh.
    std::optional<SendToVLDB> sendToVLDB_;
    CompressOptions compressOptions_;
    std::unique_ptr<CVLCompressSess> session_;
    bool started_ = false;
};

} // namespace vlprn
