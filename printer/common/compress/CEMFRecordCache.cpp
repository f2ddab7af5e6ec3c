/*
 * Decides for each record of a document whether it is written as it is, wrapped, or replaced by a
 * reference to an earlier record. processRecord picks the route; cacheable records are looked up
 * in map_ by their payload, and a hit becomes a private record that names the page and record
 * number of the first occurrence. Pages referred to from other pages gather in referenced_, from
 * which both the zero-ended array and the marker record are built. All output goes through the
 * EmfCompressDC, whose page and record numbers must be current when a record arrives, as they are
 * stored with new entries.
 */
#include "printer/common/compress/CEMFRecordCache.h"

#include <algorithm>
#include <new>

#include "platform/emf/CacheableRecord.h"
#include "platform/emf/CustomComment.h"
#include "platform/emf/RecordTypes.h"
#include "printer/common/PrinterLog.h"
#include "printer/platform/LastError.h"

namespace vlprn {
namespace {

emf::ByteView viewOf(const std::string& s)
{
    return emf::ByteView(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

} // namespace

bool CEMFRecordCache::processRecord(EmfCompressDC& dc, const emf::Record& record)
{
    // Tested before the cache, so a private record of the input is wrapped whole and cannot be
    // mistaken for a reference written here.
    if (emf::isCustomComment(record))
        return processCommentRec(dc, record);
    if (const uint32_t prefix = emf::cacheablePrefix(record))
        return processCacheRecord(dc, record, prefix);
    if (!dc.playOriginalEmfRecord(record)) {
        printerLog(u"CEMFRecordCache::processRecord playOriginalEmfRecord failed. GLE=%d", prn::getLastError());
        return false;
    }
    return true;
}

bool CEMFRecordCache::processCommentRec(EmfCompressDC& dc, const emf::Record& record)
{
    try {
        comment_ = emf::writeCustomComment(emf::CommentKind::EscapedRecord, 0, 0, record.bytes);
    } catch (const emf::EmfError&) {
        prn::setLastError(prn::ERROR_INVALID_DATA);
        // An empty comment_ is the failure sign tested below. Without the clear, the record left
        // from an earlier call would be written instead.
        comment_.clear();
    } catch (const std::bad_alloc&) {
        prn::setLastError(prn::ERROR_NOT_ENOUGH_MEMORY);
        comment_.clear();
    }
    if (comment_.empty() || !dc.playCustomEmfRecord(record, viewOf(comment_), {record.bytes})) {
        printerLog(u"CEMFRecordCache::processCommentRec playCustomEmfRecord failed. GetLastError=%d",
                   prn::getLastError());
        return false;
    }
    return true;
}

bool CEMFRecordCache::processCacheRecord(EmfCompressDC& dc, const emf::Record& record, uint32_t prefixLength)
{
    // The prefix stays out of the key, so records that differ just in their prefix share one
    // entry. Each reference carries its own prefix.
    const emf::ByteView payload = record.bytes.from(prefixLength);
    const uint32_t key = RecordCacheMap::key(payload);
    if (CacheEntry* entry = map_.find(key, payload)) {
        if (!entry->reduced)
            return generateReference(dc, record, *entry, record.bytes.sub(0, prefixLength), viewOf(entry->payload));
        // A reduced first occurrence serves a later use only when that use would have been
        // reduced too; otherwise the use keeps its own image and counts as a first
        // occurrence for the reader's numbering (the entry stays).
        if (dc.mayReduceImages()) {
            if (std::optional<std::string> prefix = reducedReferencePrefix(record.bytes, *entry)) {
                patchedPrefix_ = std::move(*prefix);
                return generateReference(dc, record, *entry, viewOf(patchedPrefix_), viewOf(entry->reduced->payload));
            }
        }
        return writeFirstOccurrence(dc, record, record.bytes);
    }

    std::optional<ReducedRecord> reduced;
    try {
        // Stored under the original payload even if the image is then reduced, because later
        // repeats arrive unreduced and are compared with that. If memory runs out during the
        // reduction, the entry stays unreduced, which matches the record written.
        CacheEntry& entry = map_.insert(key, payload, dc.pageNumber(), dc.recordNumber());
        reduced = dc.reduceImageDataSize(record);
        if (reduced)
            entry.reduced = std::move(reduced->image);
    } catch (const std::bad_alloc&) {
        // A document too large to cache still prints: the record goes out as it came.
        reduced.reset();
    }
    // The image part has moved into the entry by now; the full reduced record is still held here
    // and is what goes out.
    return writeFirstOccurrence(dc, record, reduced ? viewOf(reduced->record) : record.bytes);
}

bool CEMFRecordCache::writeFirstOccurrence(EmfCompressDC& dc, const emf::Record& record, emf::ByteView written)
{
    if (!dc.playCachedEmfRecord(record, written)) {
        printerLog(u"CEMFRecordCache::processCacheRecord playCachedEmfRecord failed. GetLastError=%d",
                   prn::getLastError());
        return false;
    }
    return true;
}

bool CEMFRecordCache::generateReference(EmfCompressDC& dc, const emf::Record& record, CacheEntry& entry,
                                        emf::ByteView prefix, emf::ByteView payload)
{
    map_.countUse(entry);
    // A reference within the same page needs no entry in the list, which is about pages that other
    // pages depend on.
    if (entry.page != dc.pageNumber())
        addReferencedPage(entry.page);
    return generateCommentRecord(dc, record, entry.page, entry.record, prefix, payload);
}

bool CEMFRecordCache::generateCommentRecord(EmfCompressDC& dc, const emf::Record& record, uint32_t page,
                                            uint32_t number, emf::ByteView prefix, emf::ByteView payload)
{
    bool written = false;
    try {
        comment_ = emf::writeCustomComment(emf::CommentKind::CachedRecord, page, number, prefix);
        const uint64_t rebuilt = uint64_t{prefix.size()} + payload.size();
        // The reader fills up to the original record size. A record of 1000 bytes with a prefix of
        // 80 and a payload of 900 needs 20 zeros. The comparison keeps the unsigned subtraction
        // from wrapping when the parts are already as long as the record.
        const uint64_t zeros = record.size() > rebuilt ? record.size() - rebuilt : 0;
        written = dc.playCustomEmfRecord(record, viewOf(comment_), {prefix, payload}, zeros);
    } catch (const std::bad_alloc&) {
        prn::setLastError(prn::ERROR_NOT_ENOUGH_MEMORY);
    }
    if (!written) {
        printerLog(u"CEMFRecordCache::generateCommentRecord playCustomEmfRecord failed. GetLastError=%d",
                   prn::getLastError());
        return false;
    }
    return true;
}

void CEMFRecordCache::addReferencedPage(uint32_t page)
{
    // Finds the first page not below the new one: adding 3 to 2, 5 puts it before 5, while adding
    // 5 again changes nothing.
    const auto at = std::lower_bound(referenced_.begin(), referenced_.end(), page);
    if (at == referenced_.end() || *at != page)
        referenced_.insert(at, page);
}

const uint32_t* CEMFRecordCache::pdwzReferencedPages()
{
    // A snapshot: pages referenced after the first call do not appear in it, so call this after
    // the last page. With no pages it holds just the closing 0, so front() and size() - 1 below
    // are valid.
    if (!array_) {
        array_ = referenced_;
        array_->push_back(0);
    }
    printerTrace(u"CEMFRecordCache::pdwzReferencedPages returns %d elems. First one is %d", array_->size() - 1,
                 array_->front());
    return array_->data();
}

emf::ByteView CEMFRecordCache::referencedPagesMarker()
{
    // Built anew from referenced_ at each call; a list handed to takeReferencedPages goes to
    // array_ and does not show up here.
    marker_ = emf::writeReferencedPages(referenced_);
    printerTrace(u"CEMFRecordCache::referencedPagesMarker returns %d elems. First one is %d", referenced_.size(),
                 referenced_.empty() ? 0u : referenced_.front());
    return viewOf(marker_);
}

void CEMFRecordCache::takeReferencedPages(std::vector<uint32_t> pagesAndZero) { array_ = std::move(pagesAndZero); }

} // namespace vlprn
