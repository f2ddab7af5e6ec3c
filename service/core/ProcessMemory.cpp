#include "service/core/ProcessMemory.h"

#include <malloc.h>

namespace VLSvc {

void keepFreedMemoryForReuse()
{
    constexpr int keptFreeBytes = 64 * 1024 * 1024;
    // A refusal leaves the allocator's default, which costs time but nothing else.
    ::mallopt(M_TRIM_THRESHOLD, keptFreeBytes);
}

} // namespace VLSvc
