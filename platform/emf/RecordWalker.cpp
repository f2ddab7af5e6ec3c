/*
 * Steps through a page record by record, checking each size before handing out a view.
 */
#include "platform/emf/RecordWalker.h"

#include "platform/emf/RecordTypes.h"

namespace emf {

bool RecordWalker::next(Record& out)
{
    if (ended_ || offset_ == page_.size())
        return false;
    // Type and size can be read only once these eight bytes are known to exist.
    if (!page_.holds(offset_, RECORD_MIN_SIZE))
        throw EmfError("record at offset " + std::to_string(offset_) + " is cut off by the end of the page");
    const uint32_t type = page_.u32(offset_);
    const uint32_t size = page_.u32(offset_ + 4);
    // The minimum size also guarantees that offset_ advances, so a zero size cannot loop forever.
    if (size < RECORD_MIN_SIZE || size % 4 != 0)
        throw EmfError("record of type " + std::to_string(type) + " at offset " + std::to_string(offset_) +
                       " has the invalid size " + std::to_string(size));
    if (!page_.holds(offset_, size))
        throw EmfError("record of type " + std::to_string(type) + " at offset " + std::to_string(offset_) +
                       " with size " + std::to_string(size) + " reaches past the end of the page");
    if (++count_ > MAX_RECORDS)
        throw EmfError("page has more than " + std::to_string(MAX_RECORDS) + " records");
    out.type = type;
    out.offset = offset_;
    out.bytes = page_.sub(offset_, size);
    // Moves only after all checks have passed, so position() still points at a refused record.
    offset_ += size;
    if (type == rec::EOF_)
        ended_ = true;
    return true;
}

} // namespace emf
