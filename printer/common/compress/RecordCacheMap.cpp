/*
 * Remembers the payloads of earlier records so that a later identical one can be recognised. The
 * value from key goes to find, and then either countUse raises the entry found or insert stores a
 * new one. Different payloads may share a key, so find compares the bytes, while insert does not
 * look for duplicates. insert, countUse and cleanup keep memory_ and bytesByUses_ in step with the
 * map, because cleanup chooses what to drop from those sums alone.
 */
#include "printer/common/compress/RecordCacheMap.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>

#include "printer/common/PrinterLog.h"

namespace vlprn {

RecordCacheMap::~RecordCacheMap()
{
    if (!printerLogVerbose())
        return;
    printerTrace(u"RecordCacheMap::~ Size:%u\r\n", map_.size());
    for (auto it = map_.begin(); it != map_.end();) {
        // Entries with equal keys are adjacent in the multimap, so jumping to the end of the range
        // visits each key once.
        const auto [first, last] = map_.equal_range(it->first);
        printerTrace(u"RecordCacheMap Els For: %u, Count:%u\r\n", it->first, std::distance(first, last));
        it = last;
    }
}

uint32_t RecordCacheMap::key(emf::ByteView payload) noexcept
{
    const size_t length = payload.size();
    if (length < 4)
        return 0;
    // 200 bytes give a step of 6 and 33 words, at 0, 6 and so on up to 192. Payloads that differ
    // only in the bytes between share a key. The length check above also keeps length - 3 from
    // wrapping.
    const size_t step = length < 133 ? 4 : length / 33;
    const uint8_t* p = payload.data();
    uint32_t k = 0;
    for (size_t at = 0; at < length - 3; at += step) {
        uint32_t word;
        std::memcpy(&word, p + at, 4);  // little-endian host, as the format
        k ^= word;
    }
    return k;
}

CacheEntry* RecordCacheMap::find(uint32_t key, emf::ByteView payload)
{
    const auto [first, last] = map_.equal_range(key);
    for (auto it = first; it != last; ++it) {
        CacheEntry& e = it->second;
        if (e.payload.size() == payload.size() &&
            std::memcmp(e.payload.data(), payload.data(), payload.size()) == 0)
            return &e;
    }
    return nullptr;
}

CacheEntry& RecordCacheMap::insert(uint32_t key, emf::ByteView payload, uint32_t page, uint32_t record)
{
    // Must come before the new entry is added: with 0 uses it would be among the first to go, and
    // the returned reference would dangle.
    cleanup();
    CacheEntry& e = map_.emplace(key, CacheEntry{})->second;
    e.payload.assign(reinterpret_cast<const char*>(payload.data()), payload.size());
    e.page = page;
    e.record = record;
    memory_ += payload.size() + ENTRY_UPKEEP;
    bytesByUses_[0] += payload.size() + ENTRY_UPKEEP;
    printerTrace(u"RecordCacheMap::insert Size:%u, mem used:%u\r\n", map_.size(), memory_);
    return e;
}

void RecordCacheMap::forget(uint32_t uses, uint64_t bytes)
{
    const auto it = bytesByUses_.find(uses);
    if (it != bytesByUses_.end() && (it->second -= bytes) == 0)
        bytesByUses_.erase(it);
}

void RecordCacheMap::countUse(CacheEntry& entry)
{
    const uint64_t bytes = entry.payload.size() + ENTRY_UPKEEP;
    // The bytes leave the old count's sum before uses changes, as forget finds the sum by that
    // count.
    forget(entry.uses, bytes);
    ++entry.uses;
    bytesByUses_[entry.uses] += bytes;
}

void RecordCacheMap::cleanup()
{
    if (memory_ <= limits_.cleanupAbove)
        return;
    printerTrace(u"RecordCacheMap::cleanup Start Size:%u, mem used:%u\r\n", map_.size(), memory_);
    // Least used first; among equally used entries, in the order of a walk over the map:
    // entries used fewer times than `threshold` all go, those used exactly `threshold`
    // times only as far as needed, all in one walk.
    const uint64_t excess = memory_ - std::min(memory_, limits_.shrinkTo);
    uint64_t below = 0;
    uint32_t threshold = 0;
    for (const auto& [uses, bytes] : bytesByUses_) {
        threshold = uses;
        if (below + bytes >= excess)
            break;
        below += bytes;
    }
    // With an excess of 100 and sums of 60 for 0 uses and 80 for 1 use, threshold is 1 and 40
    // bytes are left to find among the entries used once.
    uint64_t atThreshold = excess - below;  // still to remove among the `threshold` ones
    for (auto it = map_.begin(); it != map_.end();) {
        const CacheEntry& e = it->second;
        const uint64_t bytes = e.payload.size() + ENTRY_UPKEEP;
        if (e.uses > threshold || (e.uses == threshold && atThreshold == 0)) {
            ++it;
            continue;
        }
        if (e.uses == threshold)
            atThreshold -= std::min(atThreshold, bytes);
        memory_ -= bytes;
        forget(e.uses, bytes);
        it = map_.erase(it);
    }
    printerTrace(u"RecordCacheMap::cleanup End Size:%u, mem used:%u\r\n", map_.size(), memory_);
}

} // namespace vlprn
