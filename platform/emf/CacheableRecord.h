#pragma once

#include <cstdint>

#include "platform/emf/RecordWalker.h"

namespace emf {

// The records that a page compressor may store once per document and replace by a
// reference afterwards: whole-bitmap SETDIBITSTODEVICE and STRETCHDIBITS, and
// EXTESCAPE. The prefix is the part that may differ between uses (placement); the
// bytes after it, the payload, are what a reference shares with the first occurrence.
// Reader and writer must agree on this test to number the same records.
//
// Returns the prefix length of a cacheable record, 0 for any other record.
uint32_t cacheablePrefix(const Record& record);

} // namespace emf
