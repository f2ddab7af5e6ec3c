#pragma once

#include "printer/common/PrnHandleOrName.h"
#include "printer/common/SendToVLDB.h"
#include "printer/common/compress/CVLCompressSess.h"
#include "printer/platform/PrinterHandle.h"

#include "platform/emf/ByteView.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace rnd {

// Delivers the page metafiles of one document: directly into the capture library from the
// printing process, or as a spool stream into the job's data for the print processor.
class DataSender {
public:
    // printer: the printer handle the engine gave the device; deviceMode: the device's copy
    // of the public device mode, or null.
    DataSender(prn::PrinterHandle* printer, const std::string* deviceMode) : printer_(printer), deviceMode_(deviceMode) {}

    bool init(const std::u16string& docName, std::uint32_t jobId);
    bool sendPage(emf::ByteView page);
    bool finalize(bool ok);

    bool sendsDirectly() const { return direct_ != nullptr; }

private:
    bool goesDirectly();
    bool write(const void* data, std::size_t size);

    prn::PrinterHandle* printer_;
    const std::string* deviceMode_;
    std::unique_ptr<vlprn::CVLCompressSess> session_;
    std::unique_ptr<vlprn::PrnHandleOrName> directPrinter_;
    std::unique_ptr<vlprn::SendToVLDB> direct_;
    prn::PrinterHandle* spool_ = nullptr;
};

} // namespace rnd
