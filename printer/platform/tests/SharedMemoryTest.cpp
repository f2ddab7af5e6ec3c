/*
 * Writes UTF-16 text into a named block through one handle and reads it back through another
 * opened by name. The tests pin down that creation is exclusive, that a read ends at a NUL, the
 * block's end or the caller's limit, and that both handles see the same memory.
 */
#include "printer/platform/SharedMemory.h"

#include "ObjectNames.h"
#include "printer/platform/LastError.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

TEST(SharedMemory, ALeftoverBlockIsNeverWrittenOver)
{
    prntest::ScratchObjectName name("mem-leftover", false);
    auto writer = prn::SharedMemory::create(name.name(), 8);
    ASSERT_TRUE(writer);
    // The explicit length keeps the NUL in the string; these four units fill the eight bytes
    // exactly.
    writer->write(std::u16string(u"abc\0", 4));
    auto late = prn::SharedMemory::create(name.name(), 8);
    EXPECT_FALSE(late);
    EXPECT_EQ(prn::getLastError(), prn::ERROR_ALREADY_EXISTS);

    auto reader = prn::SharedMemory::open(name.name());
    ASSERT_TRUE(reader);
    // Reading the old text back shows that the refused create left the block alone.
    EXPECT_EQ(reader->read(2600), u"abc");
    EXPECT_EQ(reader->owner(), ::getuid());
    struct stat st {};
    ASSERT_EQ(::stat(("/dev/shm" + name.posix()).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(SharedMemory, ReadsStayInsideTheRealSize)
{
    prntest::ScratchObjectName name("mem-size", false);
    struct Case {
        // Seven bytes hold three whole units with one byte over; twenty hold ten, of which the
        // limit of four lets through abcd.
        std::size_t bytes;
        std::u16string written;
        std::size_t maxUnits;
        std::u16string expected;
    } cases[] = {
        {6, u"xyz", 2600, u"xyz"},            // no NUL: the block's end ends the text
        {7, u"xyz", 2600, u"xyz"},            // an odd byte is not half a unit
        {20, u"abcdef", 4, u"abcd"},          // the caller's limit
        {2, u"", 2600, u""},
    };
    for (const auto& c : cases) {
        auto writer = prn::SharedMemory::create(name.name(), c.bytes);
        ASSERT_TRUE(writer);
        writer->write(c.written);
        auto reader = prn::SharedMemory::open(name.name());
        ASSERT_TRUE(reader);
        EXPECT_EQ(reader->read(c.maxUnits), c.expected) << c.bytes;
        // The cases share one name, so the next create would fail if this block stayed.
        ASSERT_TRUE(prn::SharedMemory::remove(name.name()));
    }
}

TEST(SharedMemory, ClearingTheFirstUnitIsSeenByTheWriter)
{
    prntest::ScratchObjectName name("mem-clear");
    auto writer = prn::SharedMemory::create(name.name(), 10);
    ASSERT_TRUE(writer);
    writer->write(std::u16string(u"id1\0", 4));
    EXPECT_EQ(writer->firstUnit(), u'i');
    auto reader = prn::SharedMemory::open(name.name());
    ASSERT_TRUE(reader);
    reader->clearFirstUnit();
    // The writer sees the zero without reopening, and can thus tell that the reader has cleared
    // the text.
    EXPECT_EQ(writer->firstUnit(), 0);
    EXPECT_EQ(prn::SharedMemory::open(u"Global\\vltest-none-such.MEM"), std::nullopt);
    EXPECT_EQ(prn::getLastError(), prn::ERROR_FILE_NOT_FOUND);
}

} // namespace
