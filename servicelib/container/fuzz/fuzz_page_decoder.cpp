// Decodes arbitrary bytes as stored page data, and checks that whatever is encoded
// decodes to the same bytes.
#include "servicelib/container/PageDataFormat.h"
#include "servicelib/container/PageLoaderI.h"
#include "servicelib/container/PageSaverI.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const SharedMemBuffer input = SharedMemBuffer::copyOf(data, size);
    const SharedMemBuffer decoded = PageLoaderI::unzipDbData(input);
    if (size >= pagedata::kHeaderSize && std::memcmp(data, pagedata::kMagic, pagedata::kMagicSize) == 0 &&
        decoded.size() > pagedata::maxPlausibleSize(size - pagedata::kHeaderSize))
        std::abort();

    const SharedMemBuffer encoded = PageSaverI::zipDbData(data, size);
    const SharedMemBuffer back = PageLoaderI::unzipDbData(encoded);
    if (back.size() != size || (size > 0 && std::memcmp(back.data(), data, size) != 0))
        std::abort();
    return 0;
}
