#include "printer/common/compress/RecordCacheMap.h"

#include <cstring>
#include <limits>

#include "printer/common/PrinterLog.h"

namespace vlprn {

RecordCacheMap::~RecordCacheMap()
{
    if (!printerLogVerbose())
        return;
    printerTrace(u"RecordCacheMap::~ Size:%u\r\n", map_.size());
    for (const auto& [k, list] : map_)
        printerTrace(u"RecordCacheMap Els For: %u, Count:%u\r\n", k, list.size());
}

uint32_t RecordCacheMap::key(emf::ByteView payload) noexcept
{
    const size_t length = payload.size();
    if (length < 4)
        return 0;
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
    const auto it = map_.find(key);
    if (it == map_.end())
        return nullptr;
    for (CacheEntry& e : it->second) {
        if (e.payload.size() == payload.size() &&
            std::memcmp(e.payload.data(), payload.data(), payload.size()) == 0)
            return &e;
    }
    return nullptr;
}

CacheEntry& RecordCacheMap::insert(uint32_t key, emf::ByteView payload, uint32_t page, uint32_t record)
{
    cleanup();
    std::vector<CacheEntry>& list = map_[key];
    CacheEntry& e = list.emplace_back();
    e.payload.assign(reinterpret_cast<const char*>(payload.data()), payload.size());
    e.page = page;
    e.record = record;
    memory_ += payload.size() + ENTRY_UPKEEP;
    ++entries_;
    printerTrace(u"RecordCacheMap::insert Size:%u, mem used:%u\r\n", map_.size(), memory_);
    return e;
}

void RecordCacheMap::cleanup()
{
    if (memory_ <= limits_.cleanupAbove)
        return;
    printerTrace(u"RecordCacheMap::cleanup Start Size:%u, mem used:%u\r\n", map_.size(), memory_);
    // Passes by use count, least used first. A pass only visits counts that exist: the
    // next pass's count is the smallest one above this pass's that was seen.
    uint32_t uses = 0;
    bool done = false;
    while (!done && !map_.empty()) {
        uint32_t next = std::numeric_limits<uint32_t>::max();
        bool higher = false;
        for (auto it = map_.begin(); it != map_.end() && !done;) {
            std::vector<CacheEntry>& list = it->second;
            for (size_t i = 0; i < list.size();) {
                if (list[i].uses == uses) {
                    memory_ -= list[i].payload.size() + ENTRY_UPKEEP;
                    --entries_;
                    list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
                    if (memory_ <= limits_.shrinkTo) {
                        done = true;
                        break;
                    }
                } else {
                    if (list[i].uses > uses && list[i].uses <= next) {
                        next = list[i].uses;
                        higher = true;
                    }
                    ++i;
                }
            }
            it = list.empty() ? map_.erase(it) : std::next(it);
        }
        if (!higher)
            break;
        uses = next;
    }
    printerTrace(u"RecordCacheMap::cleanup End Size:%u, mem used:%u\r\n", map_.size(), memory_);
}

} // namespace vlprn
