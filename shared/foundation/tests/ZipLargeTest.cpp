#include "shared/foundation/Unzip.h"
#include "shared/foundation/Zip.h"
#include "shared/foundation/ZipExc.h"
#include "shared/foundation/tests/ProcessRunner.h"

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

namespace fs = boost::filesystem;
using testsupport::TempDir;

const std::string kHead = "first bytes of the database file";
const std::string kTail = "last bytes, after gigabytes of zeros";

// A sparse file of `size` bytes: markers at both ends, holes (zeros) between them.
void makeSparseFile(const fs::path& file, std::uint64_t size)
{
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
    ASSERT_EQ(::pwrite(fd, kHead.data(), kHead.size(), 0), static_cast<ssize_t>(kHead.size()));
    ASSERT_EQ(::pwrite(fd, kTail.data(), kTail.size(), static_cast<off_t>(size - kTail.size())),
              static_cast<ssize_t>(kTail.size()));
    ::close(fd);
}

std::string readAt(const fs::path& file, std::uint64_t offset, std::size_t count)
{
    std::string bytes(count, '\0');
    const int fd = ::open(file.c_str(), O_RDONLY);
    const ssize_t got = ::pread(fd, bytes.data(), count, static_cast<off_t>(offset));
    ::close(fd);
    bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return bytes;
}

// Entries beyond what one read call or one buffer can hold: written with Zip64 records,
// refused by the in-memory reader, streamed to a file by the folder extraction.
TEST(ZipLarge, EntriesBeyond4GiBRoundTripThroughAFile)
{
    TempDir dir;
    const std::uint64_t size = 0x100000000ull + 4096; // past the 32-bit size fields
    // The source is sparse, but the restored copy is written out in full; on a nearly full
    // disk the restore would fail for want of room, which says nothing about the code.
    const std::uint64_t room = fs::space(dir.path()).available;
    if (room < size + (512ull << 20))
        GTEST_SKIP() << "the temporary folder has " << (room >> 20) << " MiB free; this test needs "
                     << ((size >> 20) + 512) << " MiB";
    makeSparseFile(dir / "huge.db", size);
    {
        Compress::Zip zip(dir / "backup.zip", 1);
        zip.addFile("db/huge.db", dir / "huge.db", 1700000000);
        zip.close();
    }
    fs::remove(dir / "huge.db");
    EXPECT_EQ(testsupport::runOk({testsupport::python(), "-c",
                                  "import sys,zipfile;print(zipfile.ZipFile(sys.argv[1]).getinfo('db/huge.db').file_size)",
                                  (dir / "backup.zip").string()}),
              std::to_string(size) + "\n");

    Compress::Unzip unzip(dir / "backup.zip");
    int calls = 0;
    try {
        unzip.extractAll([&](auto&&...) { ++calls; });
        ADD_FAILURE() << "a 4 GiB entry was read into memory";
    } catch (const Compress::ZipExc& e) {
        EXPECT_STREQ(e.what(), "Unzip extractAll failed to read file \"db/huge.db\"");
    }
    EXPECT_EQ(calls, 0);

    EXPECT_TRUE(unzip.extractAllTo(dir / "restore", {}));
    const fs::path restored = dir / "restore" / "db" / "huge.db";
    ASSERT_EQ(fs::file_size(restored), size);
    EXPECT_EQ(readAt(restored, 0, kHead.size()), kHead);
    EXPECT_EQ(readAt(restored, size - kTail.size(), kTail.size()), kTail);
    EXPECT_EQ(readAt(restored, size / 2, 8), std::string(8, '\0'));
}

} // namespace
