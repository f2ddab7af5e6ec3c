#pragma once

#include "shared/foundation/SharedMemBuffer.h"

#include <cstddef>
#include <string>

// A sink of page data: the target of the page copier. It keeps the mailing id it was
// made for, which subclasses use (the container writes it into its index).
class PageSaverI {
public:
    explicit PageSaverI(std::string packId) : packId_(std::move(packId)) {}
    PageSaverI(const PageSaverI&) = default;
    PageSaverI& operator=(const PageSaverI&) = default;
    virtual ~PageSaverI() = default;

    virtual void savePage(const std::string& docId, const std::string& pageId, SharedMemBuffer data) = 0;

    // Encodes a page: "TEZ", the size as 64-bit little-endian and a level-1 zlib stream,
    // in one allocation of the deflate bound plus the header. A failure is logged and
    // gives an empty buffer.
    static SharedMemBuffer zipDbData(const void* data, std::size_t size);
    static SharedMemBuffer zipDbData(const SharedMemBuffer& data);

protected:
    const std::string& savedPackId() const { return packId_; }

private:
    std::string packId_;
};
