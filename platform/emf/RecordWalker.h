#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/emf/ByteView.h"

namespace emf {

// One record of a page: its type, and a view of all its bytes (type and size included),
// so that every field read is checked against the record's own size.
struct Record {
    uint32_t type = 0;
    size_t offset = 0;  // from the start of the page
    ByteView bytes;

    uint32_t size() const { return static_cast<uint32_t>(bytes.size()); }
};

// Walks the records of a page by their own sizes, header first, up to and including
// EMR_EOF or the end of the data. Bytes after EMR_EOF are not records (a compressed page
// may carry trailing bytes). Throws EmfError at a record whose size is below 8, not a
// multiple of four or reaches past the data, and after more than MAX_RECORDS records.
// The page must outlive the walker and the records it gives out.
class RecordWalker {
public:
    explicit RecordWalker(ByteView page) : page_(page) {}

    // Gives the next record; false at the end.
    bool next(Record& out);

    // Offset of the first byte not yet walked.
    size_t position() const noexcept { return offset_; }

private:
    ByteView page_;
    size_t offset_ = 0;
    uint32_t count_ = 0;
    bool ended_ = false;
};

} // namespace emf
