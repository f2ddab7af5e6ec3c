#pragma once

#include "PrnHandleOrName.h"

#include "capture/include/vl_capture_abi.h"
#include "printer/platform/Library.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vlprn {

// The printing side's end of the capture library, one per captured document: names the
// document, creates the mailing at the first page, passes the pages on, and at the end
// closes or aborts it and hands the result to the starter.
class SendToVLDB {
public:
    // deviceMode: the job's public device mode bytes, or null.
    SendToVLDB(PrnHandleOrName& printer, std::uint32_t jobId, const std::u16string& title,
               const std::string* deviceMode);
    SendToVLDB(const SendToVLDB&) = delete;
    SendToVLDB& operator=(const SendToVLDB&) = delete;

    bool init();
    bool sendPage(const void* page, std::uint32_t size);
    // sharedPages: null, or 1-based page numbers ending with 0.
    bool finalize(bool ok, bool global, const unsigned* sharedPages);

    const std::optional<std::u16string>& docName() const { return docName_; }
    bool signalsStarter() const { return signalStarter_; }

    // The document name from the job title, the truncations and the prefix.
    static std::optional<std::u16string> documentName(const std::u16string& title, const std::u16string& truncations,
                                                      const std::u16string& prefix, const std::u16string& printerName);

private:
    std::u16string packId() const;

    PrnHandleOrName& printer_;
    std::uint32_t jobId_;
    std::optional<std::u16string> docName_;
    std::optional<prn::Library> library_;
    VL_CreateDocV6_fn createDoc_ = nullptr;
    VL_AddPage_fn addPage_ = nullptr;
    VL_CloseDoc_fn closeDoc_ = nullptr;
    VL_AbortDoc_fn abortDoc_ = nullptr;
    std::array<char16_t, VL_PACKID_BUF_UNITS> packIdBuf_{};
    std::uint32_t pageCount_ = 0;
    bool signalStarter_ = true;
};

} // namespace vlprn
