#pragma once

// The mailing container file (docs/formats/container.md). The current layout is
//
//   0      blobs back to back (pages as saved, then the metadata)
//   X      XML index, UTF-8
//   size-8 X, signed 64-bit little-endian
//
// The reader also accepts the leading-offset and legacy layouts described there.
#include <cstddef>
#include <cstdint>

namespace container {

inline constexpr std::size_t kTrailerSize = 8;

// Every reader decision is taken on the first bytes of the file.
inline constexpr std::size_t kProbeSize = 18;

// "TE": the first two letters of page data, found at byte 0 of the current layout and at
// byte 8 of the leading-offset layout.
inline constexpr unsigned char kPageDataLead[2] = {'T', 'E'};
inline constexpr std::size_t kLeadingOffsetPageStart = 8;

// Legacy layout: "Brindlex" in UTF-16LE with one zero code unit, a 32-bit length L at 26,
// L + 1 skipped bytes, blobs relative to 31 + L, and the index position 28 bytes before
// the end.
inline constexpr unsigned char kLegacyMagic[kProbeSize] = {'B', 0, 'r', 0, 'i', 0, 'n', 0, 'd', 0,
                                                          'l', 0, 'e', 0, 'x', 0, 0,   0};
inline constexpr std::uint64_t kLegacyLengthOffset = 26;
inline constexpr std::uint64_t kLegacyBaseBeforeLength = 31;
inline constexpr std::uint64_t kLegacyTailSize = 28;

// XML index names.
inline constexpr const char* kXmlVersion = "1.0";
inline constexpr const char* kXmlEncoding = "UTF-8";
inline constexpr const char* kXmlStandalone = "yes";
inline constexpr const char* kTagItem = "mailitem";
inline constexpr const char* kAttrName = "name";
inline constexpr const char* kAttrOffset = "offset";
inline constexpr const char* kAttrLength = "length";
inline constexpr const char* kAttrRole = "role";
inline constexpr const char* kAttrCrc = "crc";
inline constexpr const char* kAttrDocument = "document";
inline constexpr const char* kRolePage = "page";
inline constexpr const char* kRoleFramework = "framework";

// The index stores a blob's length as 32 bits.
inline constexpr std::uint64_t kMaxBlobSize = 0xFFFFFFFFull;

} // namespace container
