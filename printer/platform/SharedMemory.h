#pragma once

#include "ShmMapping.h"

#include <optional>
#include <string>
#include <string_view>

namespace prn {

// A named block of UTF-16 units (little-endian) that one process writes and another reads
// by name. Reads never go past the block's real size, whatever the writer claims.
class SharedMemory {
public:
    // Makes a new block of `bytes` zero bytes; fails (ERROR_ALREADY_EXISTS) when the name
    // is taken, so a leftover block is never written over.
    static std::optional<SharedMemory> create(std::u16string_view name, std::size_t bytes);
    // Opens an existing block (ERROR_FILE_NOT_FOUND when there is none).
    static std::optional<SharedMemory> open(std::u16string_view name);
    static bool remove(std::u16string_view name) noexcept;

    std::size_t sizeInUnits() const noexcept { return mapping_.size() / 2; }
    uid_t owner() const noexcept { return mapping_.owner(); }

    // Writes `text` from the first unit on, cut to the block.
    void write(std::u16string_view text);
    // The units from the first up to a NUL, at most `maxUnits` and never past the block.
    std::u16string read(std::size_t maxUnits) const;
    char16_t firstUnit() const;
    void clearFirstUnit();

private:
    explicit SharedMemory(ShmMapping mapping) : mapping_(std::move(mapping)) {}

    ShmMapping mapping_;
};

} // namespace prn
