#include "shared/foundation/ZLib.h"

#include "shared/foundation/Log.h"
#include "shared/foundation/ZipExc.h"

#include <zlib.h>

#include <cstdint>

namespace Compress {
namespace {

[[noreturn]] void fail()
{
    {
        Log::Lock lock(LogPriority::Error);
        lock.logStreamLine() << "zLibCompress() failed" << std::endl;
    }
    throw ZipExc("Error compressing data");
}

} // namespace

MemBuffer<0> zLibCompress(const std::string& text)
{
    // The count crosses zlib's interface as a 32-bit value; a longer text would be cut
    // silently, so it is refused instead.
    if (text.size() > 0xFFFFFFFFull)
        fail();
    MemBuffer<0> out;
    uLongf length = compressBound(static_cast<uLong>(text.size()));
    out.resizeNoCopy(length);
    const int rc = compress2(out.data(), &length, reinterpret_cast<const Bytef*>(text.data()),
                             static_cast<uLong>(text.size()), Z_DEFAULT_COMPRESSION);
    if (rc != Z_OK)
        fail();
    out.resize(length);
    return out;
}

} // namespace Compress
