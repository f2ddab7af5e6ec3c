/*
 * Compresses texts and lets Python inflate them, so an independent reader judges whether the
 * stream ends exactly where the buffer ends.
 */
#include "shared/foundation/ZLib.h"
#include "shared/foundation/tests/ProcessRunner.h"

#include <gtest/gtest.h>

namespace {

// Python's zlib inflates the stream and insists that nothing follows it.
std::string inflateWithPython(const MemBuffer<0>& stream, const testsupport::TempDir& dir)
{
    testsupport::writeFile(dir / "z.bin",
                           std::string(reinterpret_cast<const char*>(stream.data()), stream.size()));
    static const char* script = R"(
import sys, zlib
d = zlib.decompressobj()
out = d.decompress(open(sys.argv[1], 'rb').read())
assert d.eof and not d.unused_data, 'stream incomplete or followed by extra bytes'
sys.stdout.buffer.write(out)
)";
    return testsupport::runOk({testsupport::python(), "-c", script, (dir / "z.bin").string()});
}

TEST(ZLib, OutputIsAZlibStreamOfExactlyTheCompressedLength)
{
    testsupport::TempDir dir;
    std::string estimate;
    for (int i = 0; i < 2000; ++i)
        estimate += R"({"pages":)" + std::to_string(i % 7) + R"(,"color":false,"duplex":true},)";
    // Empty input must give a whole stream too. The long text is 2000 records of 40 bytes, 80000
    // in all, and must shrink below 8000 bytes in the last check.
    for (const std::string& text : {std::string(), std::string("a"), estimate}) {
        const MemBuffer<0> stream = Compress::zLibCompress(text);
        // Checked with ASSERT because the next line reads the first byte, which an empty buffer
        // does not have.
        ASSERT_GE(stream.size(), 2u);
        EXPECT_EQ(stream.data()[0], 0x78); // deflate, 32 KiB window
        EXPECT_EQ(inflateWithPython(stream, dir), text);
    }
    EXPECT_LT(Compress::zLibCompress(estimate).size(), estimate.size() / 10);
}

} // namespace
