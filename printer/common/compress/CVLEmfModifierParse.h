#pragma once

#include "platform/emf/ByteView.h"
#include "platform/emf/RecordWalker.h"
#include "printer/common/compress/EmfCompressDC.h"

namespace vlprn {

// What the walk hands each record after the header to.
class EmfRecordSink {
public:
    virtual ~EmfRecordSink() = default;
    virtual bool onEmfRecord(const emf::Record& record) = 0;
};

// Walks one page by its header's record count: the header, then that many records less
// one, then the bytes after them. Sizes are checked before any record is handed on.
class CVLEmfModifierParse {
public:
    // False (logged) for a page whose header or a record does not fit, or when the sink
    // refuses a record.
    bool parseEmfBits(emf::ByteView page, EmfCompressDC& dc, EmfRecordSink& sink);
};

} // namespace vlprn
