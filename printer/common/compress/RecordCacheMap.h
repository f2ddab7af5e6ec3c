#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>

#include "platform/emf/ByteView.h"

namespace vlprn {

// When the cache holds more payload than `cleanupAbove` bytes (each entry counted with 40
// bytes of upkeep), an insertion first drops the least used entries until at most
// `shrinkTo` bytes are held. Tests pass small limits; the defaults are the real ones.
struct CacheLimits {
    uint64_t cleanupAbove = 0x19000000;  // 400 MiB
    uint64_t shrinkTo = 0x12C00000;      // 300 MiB
};

// What the cache keeps of a first occurrence that was drawn small and stored reduced: the
// placement fields of the record as reduced, so that a later use can be pointed at it.
struct ReducedImage {
    std::string payload;      // the reduced record from the prefix up to the end of its bits
    uint32_t offBmi = 0;      // bitmap-info and bits placement of the first occurrence
    uint32_t cbBmi = 0;
    uint32_t offBits = 0;
    uint32_t cbBits = 0;
    int32_t width = 0;        // the reduced bitmap
    int32_t height = 0;
    uint32_t reducedBits = 0; // its bits size
};

struct CacheEntry {
    std::string payload;
    std::optional<ReducedImage> reduced;
    uint32_t page = 0;
    uint32_t record = 0;
    uint32_t uses = 0;    // raised through RecordCacheMap::countUse only
};

// The payloads of the cacheable records of one document, by a key that samples them.
class RecordCacheMap {
public:
    explicit RecordCacheMap(CacheLimits limits = {}) : limits_(limits) {}
    ~RecordCacheMap();
    RecordCacheMap(const RecordCacheMap&) = delete;
    RecordCacheMap& operator=(const RecordCacheMap&) = delete;

    // XOR of the little-endian words at 0, s, 2s, ... that end inside the payload: s = 4
    // below 133 bytes, else a 33rd of the length, so a large payload costs ~33 reads.
    static uint32_t key(emf::ByteView payload) noexcept;

    // The entry holding exactly these bytes, or nullptr.
    CacheEntry* find(uint32_t key, emf::ByteView payload);

    // Stores a copy of the payload as the first occurrence at (page, record), after the
    // cleanup. The reference is valid up to the next insertion.
    CacheEntry& insert(uint32_t key, emf::ByteView payload, uint32_t page, uint32_t record);

    // One more use of an entry of this map.
    void countUse(CacheEntry& entry);

    // Removes the least used entries (used 0 times, then 1 time, ...) until at most
    // `shrinkTo` bytes are held; does nothing while the cache holds at most `cleanupAbove`.
    void cleanup();

    uint64_t memoryInUse() const noexcept { return memory_; }
    size_t size() const noexcept { return map_.size(); }

private:
    static constexpr uint64_t ENTRY_UPKEEP = 40;

    void forget(uint32_t uses, uint64_t bytes);

    CacheLimits limits_;
    // One node per entry: a cleanup frees each entry with its node, as a plain map would.
    std::unordered_multimap<uint32_t, CacheEntry> map_;
    // Bytes held (with upkeep) by use count, kept as entries come, go and are used, so a
    // cleanup knows before its walk which counts go entirely.
    std::map<uint32_t, uint64_t> bytesByUses_;
    uint64_t memory_ = 0;
};

} // namespace vlprn
