/*
 * Passes UTF-16LE text between processes through a named shared block. Names are turned into POSIX
 * object names, ShmMapping makes or opens the object, and the mapping is then moved into the
 * SharedMemory. Reading and writing take no lock, so the two sides have to settle their turns
 * themselves.
 */
#include "SharedMemory.h"

#include "LastError.h"
#include "ObjectName.h"

#include "platform/emf/ByteView.h"

#include <algorithm>
#include <cstring>

namespace prn {

std::optional<SharedMemory> SharedMemory::create(std::u16string_view name, std::size_t bytes)
{
    ShmMapping mapping = ShmMapping::createExclusive(posixObjectName(name), bytes);
    if (!mapping)
        return std::nullopt;
    setLastError(ERROR_SUCCESS);
    return SharedMemory(std::move(mapping));
}

std::optional<SharedMemory> SharedMemory::open(std::u16string_view name)
{
    ShmMapping mapping = ShmMapping::open(posixObjectName(name));
    if (!mapping)
        return std::nullopt;
    setLastError(ERROR_SUCCESS);
    return SharedMemory(std::move(mapping));
}

bool SharedMemory::remove(std::u16string_view name) noexcept
{
    // Building the object name can throw, and an exception leaving a noexcept function would end
    // the process.
    try {
        return ShmMapping::unlink(posixObjectName(name));
    } catch (...) {
        setLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
}

void SharedMemory::write(std::u16string_view text)
{
    // No NUL is added, and units past the text keep their old content: AB written over WXYZ leaves
    // ABYZ.
    std::string bytes;
    for (char16_t unit : text.substr(0, sizeInUnits()))
        emf::putU16(bytes, unit);
    std::memcpy(mapping_.data(), bytes.data(), bytes.size());
}

std::u16string SharedMemory::read(std::size_t maxUnits) const
{
    // A snapshot first: the other side may change the block while it is looked at.
    const std::size_t units = std::min(maxUnits, sizeInUnits());
    // sizeInUnits rounds down, so a 5-byte block gives at most 2 units and its last byte is not
    // copied.
    std::string bytes(units * 2, '\0');
    std::memcpy(bytes.data(), mapping_.data(), bytes.size());
    emf::ByteView view(bytes);
    std::u16string text;
    for (std::size_t i = 0; i < units; ++i) {
        char16_t unit = view.u16(i * 2);
        if (unit == 0)
            break;
        text += unit;
    }
    return text;
}

char16_t SharedMemory::firstUnit() const
{
    if (sizeInUnits() == 0)
        return 0;
    std::uint8_t bytes[2];
    std::memcpy(bytes, mapping_.data(), 2);
    return static_cast<char16_t>(emf::ByteView(bytes, 2).u16(0));
}

void SharedMemory::clearFirstUnit()
{
    if (sizeInUnits() != 0)
        std::memset(mapping_.data(), 0, 2);
}

} // namespace prn
