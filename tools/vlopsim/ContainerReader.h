#pragma once

// The simulated operator's own reader of a mailing container (docs/formats/container.md,
// current layout: blobs, XML index, 8-byte trailer holding the index's offset). It is
// written with Boost only, so a container the service writes is checked by code that
// shares nothing with the service's writer.
#include <cstdint>
#include <string>
#include <vector>

namespace vlopsim {

struct ContainerItem {
    std::string name;
    std::uint64_t offset = 0;
    std::uint32_t length = 0;
    std::string role;  // "page" or "framework"
    std::uint32_t crc = 0;
    std::string document;
};

struct ContainerInfo {
    std::string indexId;    // the "id" of the index
    std::string mailingId;  // the "id" of the metadata item's JSON
    std::size_t pageCount = 0;
    std::vector<ContainerItem> items;  // in index order
};

// Reads the whole container held in `bytes`: the trailer, the index, the CRC-32 of every
// blob, and the mailing id from the metadata item. Throws std::runtime_error naming the
// first fault (a blob whose bytes do not match its CRC-32 says "CRC-32").
ContainerInfo readContainer(const std::string& bytes);

} // namespace vlopsim
