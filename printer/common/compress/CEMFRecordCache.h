#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/emf/RecordWalker.h"
#include "printer/common/compress/EmfCompressDC.h"
#include "printer/common/compress/RecordCacheMap.h"

namespace vlprn {

// The cross-page record cache of one document: repeats of large records become short
// references to their first occurrence, private records of the input are wrapped, and the
// pages that others refer to are collected.
class CEMFRecordCache {
public:
    explicit CEMFRecordCache(CacheLimits limits = {}) : map_(limits) {}

    // Writes one record through the replay: a private record wrapped (kind 1), a cacheable
    // record as a reference (kind 0) or a first occurrence, anything else unchanged.
    // False when the write failed (logged).
    bool processRecord(EmfCompressDC& dc, const emf::Record& record);
    bool processCommentRec(EmfCompressDC& dc, const emf::Record& record);
    bool processCacheRecord(EmfCompressDC& dc, const emf::Record& record, uint32_t prefixLength);
    // Writes the reference (kind 0) to record `number` of `page` that stands for `record`;
    // the reader rebuilds it from `prefix`, `payload` and zeros up to the record's size.
    bool generateCommentRecord(EmfCompressDC& dc, const emf::Record& record, uint32_t page, uint32_t number,
                               emf::ByteView prefix, emf::ByteView payload);

    // A page that a record of another page refers to (kept ascending, without repeats).
    void addReferencedPage(uint32_t page);
    const std::vector<uint32_t>& referencedPages() const noexcept { return referenced_; }

    // The referenced pages followed by a 0, built at the first call (or taken from the
    // render driver's list); valid as long as the cache.
    const uint32_t* pdwzReferencedPages();
    // The private record that carries the referenced pages (kind 6), for the render
    // driver's spool stream; valid up to the next call.
    emf::ByteView referencedPagesMarker();
    // The list of a kind-6 record, read in pass-through mode: the pages and the closing 0.
    void takeReferencedPages(std::vector<uint32_t> pagesAndZero);

    RecordCacheMap& map() noexcept { return map_; }

private:
    bool generateReference(EmfCompressDC& dc, const emf::Record& record, CacheEntry& entry, emf::ByteView prefix,
                           emf::ByteView payload);
    bool writeFirstOccurrence(EmfCompressDC& dc, const emf::Record& record, emf::ByteView written);

    RecordCacheMap map_;
    std::vector<uint32_t> referenced_;
    std::optional<std::vector<uint32_t>> array_;
    std::string marker_;
    std::string comment_;        // the private record being written
    std::string patchedPrefix_;  // a reference's prefix patched to a reduced image
};

} // namespace vlprn
