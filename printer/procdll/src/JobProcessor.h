#pragma once

#include "JobControl.h"
#include "JobDataReader.h"
#include "Parser.h"
#include "SenderToFile.h"
#include "SenderToVL.h"

#include "printer/common/PrnHandleOrName.h"

#include <memory>
#include <optional>

namespace vlprn {

// One job of the print processor: its printer, its control state and its sink.
class JobProcessor {
public:
    // The variant the printer's purpose chooses; null (last error set) when the printer
    // cannot be used.
    static std::unique_ptr<JobProcessor> create(std::u16string_view printerName, const OpenData& openData);
    virtual ~JobProcessor() = default;
    JobProcessor(const JobProcessor&) = delete;
    JobProcessor& operator=(const JobProcessor&) = delete;

    virtual bool init(JobDataReader& reader) = 0;
    virtual bool process() = 0;
    virtual bool wantRestart() = 0;
    // A failed attempt that made something for itself (a raw job's file) drops it.
    virtual void abandonAttempt() {}

    JobControl& control() { return control_; }
    // Clears or sets the queue's error state of the job (raw jobs).
    void setJobInErrorState(std::uint32_t jobId);
    void clearJobErrorState(std::uint32_t jobId);

protected:
    explicit JobProcessor(std::optional<prn::Printer> printer);

    std::optional<prn::Printer> printer_;
    PrnHandleOrName printerRef_;
    JobControl control_;
    JobDataReader* reader_ = nullptr;
};

class EmfJobProcessor : public JobProcessor {
public:
    EmfJobProcessor(std::optional<prn::Printer> printer, const OpenData& openData);
    bool init(JobDataReader& reader) override;
    bool process() override;
    bool wantRestart() override;

private:
    Parser parser_;
    SenderToVL sender_;
};

class RawJobProcessor : public JobProcessor {
public:
    static constexpr std::uint32_t CHUNK_BYTES = 16384;
    RawJobProcessor(std::optional<prn::Printer> printer, const OpenData& openData);
    bool init(JobDataReader& reader) override;
    bool process() override;
    bool wantRestart() override;
    void abandonAttempt() override { sender_.discard(); }

private:
    SenderToFile sender_;
};

} // namespace vlprn
