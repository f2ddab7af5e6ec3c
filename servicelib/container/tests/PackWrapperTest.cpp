/*
 * Exercises the container writer and reader on real files in temporary folders. Good containers
 * come from writeContainer; damaged ones and the two older layouts are put together from mailitem,
 * index and u64le, so the reader is also tested on bytes our writer did not make. Failures are
 * judged by okSoFar, by what the page callback received and by the log. A LogCapture has to exist
 * before the call whose lines it checks, which for constructor failures means before the wrapper
 * itself.
 */
#include "servicelib/container/PackWrapper.h"
#include "servicelib/container/tests/LogCapture.h"
#include "servicelib/container/tests/TestFiles.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <iterator>
#include <optional>

namespace {

// Opens the protected failure interface to the tests, as a subclass would use it.
class Wrapper : public PackWrapper {
public:
    using PackWrapper::PackWrapper;
    using PackWrapper::okSoFar;
    using PackWrapper::onFailure;
};

// One page as it is stored: bytes holds the encoded blob, not the plain page, so it can be
// compared directly with a range of the file.
struct Page {
    std::string doc;
    std::string id;
    std::string bytes;
};

// Two encoded pages, as the upload writes them, and a small metadata blob.
const std::vector<Page>& twoPages()
{
    // Built once, so a test can write the pages and later compare with the same bytes. The plain
    // sizes are 5500 and 6000, different so that mixed-up lengths or offsets show.
    static const std::vector<Page> pages = [] {
        std::vector<Page> made;
        for (int i = 1; i <= 2; ++i) {
            const std::string plain = noiseBytes(3000 + 500 * i, i) + std::string(2000, 'p');
            made.push_back({"doc-A", "page" + std::to_string(i), textOf(PageSaverI::zipDbData(plain.data(), plain.size()))});
        }
        return made;
    }();
    return pages;
}
// The markup characters must come back unescaped: the metadata is a raw blob in front of the
// index, not text inside the XML.
const std::string kMeta = "serialized mailing <&> metadata";

// Writes and finishes a container; the writer is destroyed on return, so callers can read or alter
// the file. It returns void because the ASSERT macros need that, and a failed one leaves this
// helper only: the calling test goes on.
void writeContainer(const boost::filesystem::path& file, const std::vector<Page>& pages, const std::string& meta,
                    const std::string& packId = "pack-42")
{
    Wrapper writer(file, PackWrapper::Export, packId);
    for (const Page& page : pages)
        writer.savePage(page.doc, page.id, bufferOf(page.bytes));
    ASSERT_TRUE(writer.finalizeOutput(bufferOf(meta)));
    ASSERT_TRUE(writer.outputFinalished());
}

// The page handed to the callback; nullopt when the callback was not called.
std::optional<std::string> loadPage(PackWrapper& reader, const std::string& doc, const std::string& page)
{
    // Keeps three outcomes apart: nullopt when no answer came, an empty string when the reader
    // answered with an empty buffer, and otherwise the blob. The callback must run before
    // requestPageData returns, since it refers to this local.
    std::optional<std::string> got;
    reader.requestPageData(doc, page, [&got](SharedMemBuffer data) { got = textOf(data); });
    return got;
}

// The CRC-32 of the stored bytes as decimal text, the form of the index's crc attribute. No bytes
// give "0".
std::string crcText(const std::string& bytes)
{
    return std::to_string(crc32_z(0, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
}

// Builds one index entry with the attributes in the writer's order, so it serves both as expected
// text and as input for the reader. Length and crc follow from bytes; a null doc leaves the
// document attribute out, as for the metadata. Nothing is escaped, so names must be free of markup
// characters.
std::string mailitem(const std::string& name, std::uint64_t offset, const std::string& bytes, const char* role,
                     const char* doc)
{
    std::string xml = "<mailitem name=\"" + name + "\" offset=\"" + std::to_string(offset) + "\" length=\"" +
                      std::to_string(bytes.size()) + "\" role=\"" + role + "\" crc=\"" + crcText(bytes) + "\"";
    if (doc)
        xml += std::string(" document=\"") + doc + "\"";
    return xml + " />";
}

// Wraps entries in a smaller index than the writer's: no encoding or standalone in the declaration
// and no items count. Tests that read such files show that the reader gets by without them.
std::string index(const std::string& items, const std::string& id = "legacy-7")
{
    return "<?xml version=\"1.0\" ?><vellomar><brindlex id=\"" + id + "\">" + items + "</brindlex></vellomar>";
}

TEST(PackWrapper, WritesPagesMetadataIndexAndTrailerAndReadsThemBack)
{
    TempDir dir;
    const auto file = (dir / "two.vlm");
    writeContainer(file, twoPages(), kMeta);

    const std::string bytes = readFile(file);
    const std::string& p1 = twoPages()[0].bytes;
    const std::string& p2 = twoPages()[1].bytes;
    // The blobs lie end to end from offset 0, so their total size is also where the index starts,
    // and that number is what the last 8 bytes must hold.
    const std::size_t blobs = p1.size() + p2.size() + kMeta.size();
    EXPECT_EQ(bytes.substr(0, p1.size()), p1);
    EXPECT_EQ(bytes.substr(p1.size(), p2.size()), p2);
    EXPECT_EQ(bytes.substr(p1.size() + p2.size(), kMeta.size()), kMeta);
    EXPECT_EQ(bytes.substr(bytes.size() - 8), u64le(blobs));
    const std::string xml = bytes.substr(blobs, bytes.size() - 8 - blobs);
    // Compared as exact text, which fixes the order of attributes and entries. The second page's
    // offset is the first one's size, and items counts the metadata too, giving 3.
    EXPECT_EQ(xml, "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>"
                   "<vellomar><brindlex id=\"pack-42\" items=\"3\">" +
                       mailitem("page1", 0, p1, "page", "doc-A") + mailitem("page2", p1.size(), p2, "page", "doc-A") +
                       mailitem("DDT440001.TDD", p1.size() + p2.size(), kMeta, "framework", nullptr) +
                       "</brindlex></vellomar>");

    Wrapper reader(file, PackWrapper::Import, "");
    EXPECT_TRUE(reader.okSoFar());
    EXPECT_EQ(reader.szBins(), 3u);
    EXPECT_EQ(reader.packId(), "pack-42");
    // The second page is asked for first, so the answers have to come from the offsets in the
    // index and not from reading the file in order.
    EXPECT_EQ(loadPage(reader, "doc-A", "page2"), p2);
    EXPECT_EQ(loadPage(reader, "doc-A", "page1"), p1);
    EXPECT_EQ(textOf(reader.inputFullMeta()), kMeta);
    EXPECT_FALSE(reader.outputFinalished());
}

TEST(PackWrapper, ChangedPageByteIsCaughtAndOtherPagesStillLoad)
{
    TempDir dir;
    const auto file = (dir / "flip.vlm");
    writeContainer(file, twoPages(), kMeta);
    std::string bytes = readFile(file);
    // Flips one bit in the middle of the first page. All lengths and offsets stay valid, so only
    // the checksum can reveal the change.
    bytes[twoPages()[0].bytes.size() / 2] ^= 0x01;
    writeFile(file, bytes);

    Wrapper reader(file, PackWrapper::Import, "");
    LogCapture log;
    // A page that fails its check is answered with an empty buffer, and the wrapper stays usable;
    // compare the missing page in the next test, which gets no answer and fails the wrapper.
    EXPECT_EQ(loadPage(reader, "doc-A", "page1"), std::string());
    EXPECT_TRUE(log.contains("Failed to verify binary page1 from import file")) << log.text();
    EXPECT_TRUE(reader.okSoFar());
    EXPECT_EQ(loadPage(reader, "doc-A", "page2"), twoPages()[1].bytes);
    EXPECT_EQ(textOf(reader.inputFullMeta()), kMeta);
}

TEST(PackWrapper, MissingPageFailsTheWrapperWithoutAnAnswer)
{
    TempDir dir;
    const auto file = (dir / "two.vlm");
    writeContainer(file, twoPages(), kMeta);
    Wrapper reader(file, PackWrapper::Import, "");
    LogCapture log;
    // Right page id under the wrong document is missing too.
    EXPECT_EQ(loadPage(reader, "doc-B", "page1"), std::nullopt);
    EXPECT_FALSE(reader.okSoFar());
    EXPECT_TRUE(log.contains("Cannot find requested binary in imported file \"" + file.string() + "\". Doc doc-B, page page1"))
        << log.text();
}

TEST(PackWrapper, FilesThatCannotBeReadFailWithTheirLines)
{
    TempDir dir;
    writeContainer((dir / "good.vlm"), twoPages(), kMeta);
    const std::string good = readFile((dir / "good.vlm"));
    // Where the index of the good file begins; needed to cut that file inside its XML and still
    // give it a correct trailer.
    const std::size_t indexAt = twoPages()[0].bytes.size() + twoPages()[1].bytes.size() + kMeta.size();
    // Swaps the last 8 bytes for another index position and leaves the rest of the good file as it
    // is.
    auto withTrailer = [&](std::uint64_t trailer) { return good.substr(0, good.size() - 8) + u64le(trailer); };
    std::string noPages;
    {
        // Without pages the file starts with the metadata text, so its first bytes are "se" and
        // not the "TE" that opens a page.
        const auto file = (dir / "nopages.vlm");
        writeContainer(file, {}, kMeta);
        noPages = readFile(file);
    }

    struct Case {
        const char* what;
        std::optional<std::string> bytes;  // nullopt: no file at all
        std::vector<std::string> lines;
    };
    // Beginnings of log lines shared by several cases. Each expected piece is searched on its own,
    // so neither their order nor further lines matter.
    const std::string findMeta = "Failed to find meta in import file ";
    const std::string parse = "Failed to parse file ";
    // The cases go from files too short to examine, through index positions that are out of range
    // or lead to unusable XML, to XML that parses but lacks a required part. 17 bytes is one less
    // than the legacy mark's 18. A trailer of size - 8 points at the trailer itself and leaves no
    // room for an index. In the last two, "TE" and 30 filler bytes make a 32-byte blob, so the
    // trailer 32 leads exactly to the XML.
    const Case cases[] = {
        {"no file", std::nullopt, {"Failed to open for import file ", ". System error code 2"}},
        {"empty file", std::string(), {"Failed to read first bytes from file "}},
        {"17 bytes", good.substr(0, 17), {"Failed to read first bytes from file "}},
        {"trailer past size - 8", withTrailer(good.size() - 8), {findMeta, parse}},
        {"trailer far past the end", withTrailer(1ull << 62), {findMeta, parse}},
        {"negative trailer", withTrailer(~0ull), {findMeta, parse}},
        // The blobs are no XML: the parser's complaint is kept for the last line.
        {"trailer at the first page", withTrailer(0), {findMeta, parse + "\"" + (dir / "bad.vlm").string() + "\". Import failed. Error"}},
        {"index cut inside an element", good.substr(0, indexAt + 150) + u64le(indexAt), {findMeta, ". Import failed. Error"}},
        {"first blob is not a page", noPages, {findMeta}},
        {"leading offset past the end", u64le(1000) + "TE" + std::string(30, 'x'), {findMeta, parse}},
        {"negative leading offset", u64le(~0ull) + "TE" + std::string(30, 'x'), {findMeta, parse}},
        {"index without brindlex", "TE" + std::string(30, 'x') + "<vellomar><other/></vellomar>" + u64le(32),
         {"Invalid metadata in imported file. Missing brindlex element!"}},
        {"brindlex without id", "TE" + std::string(30, 'x') + "<vellomar><brindlex items=\"0\"/></vellomar>" + u64le(32),
         {"Invalid metadata in imported file. Missing mailing id!"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto file = (dir / "bad.vlm");
        // The name is shared by all cases, so a file left from another round must go, or the case
        // without a file would find one.
        boost::filesystem::remove(file);
        if (c.bytes)
            writeFile(file, *c.bytes);
        // The reader examines the file in its constructor, so the capture has to start first.
        LogCapture log;
        Wrapper reader(file, PackWrapper::Import, "");
        EXPECT_FALSE(reader.okSoFar());
        // A failed reader must not keep entries from an index it could only partly use.
        EXPECT_EQ(reader.szBins(), 0u);
        for (const std::string& line : c.lines)
            EXPECT_TRUE(log.contains(line)) << line << "\n" << log.text();
        // A reader never removes what it was asked to read.
        EXPECT_EQ(boost::filesystem::exists(file), c.bytes.has_value());
    }
}

TEST(PackWrapper, IndexEntriesOutsideTheFileGiveEmptyPagesAndTheReaderStaysUsable)
{
    TempDir dir;
    const auto file = (dir / "bounds.vlm");
    const std::string page = "TEZ page bytes";
    // Next to one good entry stand three bad ones. "long" starts inside the file, but its length,
    // which still fits in 32 bits, runs far past the end. "far" has the offset 2^64 - 1, where
    // adding the length 1 in 64 bits wraps to 0, so a check of the plain sum would let it through.
    // "junk" has no usable numbers at all.
    const std::string items = mailitem("good", 0, page, "page", "d") +
                              "<mailitem name=\"long\" offset=\"4\" length=\"4000000000\" role=\"page\" crc=\"0\" document=\"d\" />"
                              "<mailitem name=\"far\" offset=\"18446744073709551615\" length=\"1\" role=\"page\" crc=\"0\" document=\"d\" />"
                              "<mailitem name=\"junk\" offset=\"abc\" length=\"-1\" role=\"page\" crc=\"x\" document=\"d\" />";
    writeFile(file, page + index(items) + u64le(page.size()));

    Wrapper reader(file, PackWrapper::Import, "");
    ASSERT_TRUE(reader.okSoFar());
    // Bad entries are counted like good ones: they are not dropped when the index is read, and
    // trouble shows only when their page is requested.
    EXPECT_EQ(reader.szBins(), 4u);
    for (const char* name : {"long", "far"}) {
        LogCapture log;
        EXPECT_EQ(loadPage(reader, "d", name), std::string());
        EXPECT_TRUE(log.contains(std::string("Failed to read binary ") + name + " from import file")) << log.text();
    }
    // Malformed numbers read as 0: an empty blob whose crc 0 matches.
    EXPECT_EQ(loadPage(reader, "d", "junk"), std::string());
    EXPECT_TRUE(reader.okSoFar());
    // Asked for last, to show that the failed reads before it did the reader no harm.
    EXPECT_EQ(loadPage(reader, "d", "good"), page);
}

TEST(PackWrapper, ReadsTheLeadingOffsetLayout)
{
    // In this layout the file opens with the 8-byte position of the index, the blobs follow, and
    // the XML runs to the end with no trailer. Offsets in the index count from the start of the
    // file, so the first page is at 8.
    struct Case {
        const char* what;
        std::size_t pageSize;  // chosen so that the index offset's low bytes are "TE" or not
    };
    // Index at 0x4554: its offset's first bytes read "TE", so the current layout is tried
    // first and its "trailer" (the end of the XML) points past the file.
    const Case cases[] = {{"offset not starting with TE", 500}, {"offset starting with TE", 0x4554 - 8 - 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const auto file = (dir / "leading.vlm");
        // The two letters are part of pageSize, hence the - 2.
        const std::string page = "TE" + noiseBytes(c.pageSize - 2, 9);
        const std::string meta = "meta-bytes";
        // The metadata is 10 bytes long. A page of 500 puts the index at 518, stored as 06 02 and
        // so on; a page of 0x4554 - 18 puts it at 0x4554, stored low byte first as 54 45, which
        // are the letters "TE".
        const std::uint64_t indexAt = 8 + page.size() + meta.size();
        const std::string xml = index(mailitem("p1", 8, page, "page", "d") + mailitem("DDT440001.TDD", 8 + page.size(), meta, "framework", nullptr), "lead-1");
        writeFile(file, u64le(indexAt) + page + meta + xml);

        Wrapper reader(file, PackWrapper::Import, "");
        ASSERT_TRUE(reader.okSoFar());
        EXPECT_EQ(reader.packId(), "lead-1");
        EXPECT_EQ(loadPage(reader, "d", "p1"), page);
        EXPECT_EQ(textOf(reader.inputFullMeta()), meta);
    }
}

TEST(PackWrapper, ReadsALegacyFileBuiltByteByByte)
{
    TempDir dir;
    const auto file = (dir / "legacy.vlm");
    // The mark is "Brindlex" in two-byte little-endian characters with a two-byte zero at the end.
    // The explicit length 18 is needed because the string would otherwise stop at its first zero
    // byte.
    const std::string magic("B\0r\0i\0n\0d\0l\0e\0x\0\0\0", 18);
    const std::string skippedLength = std::string("\x05\0\0\0", 4);  // L = 5: six bytes follow
    // The 18-byte mark, 8 bytes of filler, the 4-byte length and the six skipped bytes add up to
    // 36, the 31 + L checked below.
    std::string bytes = magic + std::string(8, '\x7f') + skippedLength + "123456";
    ASSERT_EQ(bytes.size(), 31u + 5u);  // the base B of every offset below
    const std::string page1 = "first legacy page";
    const std::string page2 = "second legacy page";
    const std::string meta = "legacy metadata";
    const std::string xml =
        index(mailitem("p1", 0, page1, "page", "d1") + mailitem("p2", page1.size(), page2, "page", "d1") +
              mailitem("DDT440001.TDD", page1.size() + page2.size(), meta, "framework", nullptr));
    // Counted from the base, like the offsets of the entries: 17 + 18 + 15 = 50, so the XML really
    // starts at byte 86 of the file.
    const std::uint64_t xmlRelative = page1.size() + page2.size() + meta.size();
    // The index position is not the last thing in this layout: 20 more bytes follow it.
    bytes += page1 + page2 + meta + xml + u64le(xmlRelative) + std::string(20, '\x01');
    writeFile(file, bytes);

    Wrapper reader(file, PackWrapper::Import, "");
    ASSERT_TRUE(reader.okSoFar());
    EXPECT_EQ(reader.packId(), "legacy-7");
    EXPECT_EQ(reader.szBins(), 3u);
    EXPECT_EQ(loadPage(reader, "d1", "p2"), page2);
    EXPECT_EQ(loadPage(reader, "d1", "p1"), page1);
    EXPECT_EQ(textOf(reader.inputFullMeta()), meta);

    // A negative index position in the same file is refused as corruption.
    std::string negative = bytes;
    // 28 is the 8-byte position plus the 20 bytes behind it. All bits set read as -1 when taken as
    // signed, which is the number the log line shows.
    negative.replace(negative.size() - 28, 8, u64le(~0ull));
    writeFile(file, negative);
    LogCapture log;
    Wrapper broken(file, PackWrapper::Import, "");
    EXPECT_FALSE(broken.okSoFar());
    EXPECT_TRUE(log.contains("Failed to read valid meta position (-1) from import file ")) << log.text();
}

TEST(PackWrapper, FailedWriterDropsLaterWorkAndRemovesItsFile)
{
    TempDir dir;
    struct Case {
        const char* what;
        // Brings the writer into its failed state, either by reporting a failure as a subclass
        // would or by a page it has to refuse.
        std::function<void(Wrapper&)> fail;
        const char* line;  // nullptr: the failure is the subclass's own
    };
    const Case cases[] = {
        {"subclass failure", [](Wrapper& w) { w.onFailure(); }, nullptr},
        // The index keeps 32 bits of length; a 4 GiB page is refused before a byte of it
        // is touched (the buffer claims a count its array does not have).
        {"blob of 4 GiB", [](Wrapper& w) { w.savePage("d", "huge", SharedMemBuffer(bufferOf("x").shared(), 1ull << 32)); },
         "Mailing wrapper failed to save page data to "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto file = (dir / "out.vlm");
        Wrapper writer(file, PackWrapper::Export, "pack");
        // One page is saved first, so the failure hits a container that already has content.
        writer.savePage("d", "p1", bufferOf(twoPages()[0].bytes));
        LogCapture log;
        c.fail(writer);
        EXPECT_FALSE(writer.okSoFar());
        // Checked while the writer still exists: the file goes at the moment of failure and not
        // only in the destructor.
        EXPECT_FALSE(boost::filesystem::exists(file));
        if (c.line) {
            EXPECT_TRUE(log.contains(c.line)) << log.text();
        }
        // Work after the failure must be dropped without bringing the file back, which the last
        // check of the loop confirms.
        writer.savePage("d", "p2", bufferOf("ignored"));
        EXPECT_FALSE(writer.finalizeOutput(bufferOf(kMeta)));
        EXPECT_FALSE(writer.outputFinalished());
        EXPECT_FALSE(boost::filesystem::exists(file));
    }
}

TEST(PackWrapper, WriterThatCannotCreateItsFileFailsAndLeavesNothing)
{
    TempDir dir;
    // The parent folder does not exist, so opening the file fails. The last check makes sure the
    // writer did not create the folder either.
    const auto file = (dir / "missing-folder") / "out.vlm";
    LogCapture log;
    Wrapper writer(file, PackWrapper::Export, "pack");
    EXPECT_TRUE(log.contains("Mailing wrapper failed to create file \"" + file.string() + "\"")) << log.text();
    writer.savePage("d", "p", bufferOf("x"));
    EXPECT_FALSE(writer.finalizeOutput(bufferOf(kMeta)));
    EXPECT_FALSE(boost::filesystem::exists(file.parent_path()));
}

// An exclusive writer creates its file: a name already taken (a file, or a link someone
// planted there) is neither written through nor removed, and the new file is private.
TEST(PackWrapper, ExclusiveWriterCreatesItsFileAndNothingElse)
{
    TempDir dir;
    const auto taken = dir / "taken.vlm";
    // The temporary stream closes at the end of the statement, so the text is on disk before a
    // writer tries the name.
    std::ofstream(taken.string()) << "somebody's file";
    const auto target = dir / "target.txt";
    std::ofstream(target.string()) << "what the link points at";
    const auto link = dir / "link.vlm";
    boost::filesystem::create_symlink(target, link);
    // The plain file shows whether an existing name is overwritten, the link whether the writer
    // goes through it to the target.
    for (const auto& path : {taken, link}) {
        SCOPED_TRACE(path.string());
        LogCapture log;
        Wrapper writer(path, PackWrapper::Export, "pack", PackWrapper::Create::Exclusive);
        EXPECT_FALSE(writer.okSoFar());
        EXPECT_TRUE(log.contains("Mailing wrapper failed to create file")) << log.text();
        writer.savePage("d", "p", bufferOf("x"));
        EXPECT_FALSE(writer.finalizeOutput(bufferOf(kMeta)));
    }
    // Read after both writers are destroyed, so a removal or write in the destructor would show up
    // here as well.
    std::ifstream takenIn(taken.string());
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(takenIn), {}), "somebody's file");
    std::ifstream targetIn(target.string());
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(targetIn), {}), "what the link points at");

    const auto fresh = dir / "fresh.vlm";
    {
        Wrapper writer(fresh, PackWrapper::Export, "pack", PackWrapper::Create::Exclusive);
        writer.savePage("d", "p", bufferOf(twoPages()[0].bytes));
        ASSERT_TRUE(writer.finalizeOutput(bufferOf(kMeta)));
    }
    // The mask drops bits outside the read, write and execute permissions; what remains must be
    // read and write for the owner alone, 0600.
    EXPECT_EQ(boost::filesystem::status(fresh).permissions() & boost::filesystem::all_all,
              boost::filesystem::owner_read | boost::filesystem::owner_write);
}

TEST(PackWrapper, FinishedContainerSurvivesALaterFailure)
{
    // A subclass may fail after the file was finished (e.g. its upload failed): the
    // finished file is not the wrapper's to delete any more.
    TempDir dir;
    const auto file = (dir / "done.vlm");
    Wrapper writer(file, PackWrapper::Export, "pack");
    writer.savePage("d", "p", bufferOf(twoPages()[0].bytes));
    ASSERT_TRUE(writer.finalizeOutput(bufferOf(kMeta)));
    // Once finalizeOutput has succeeded, a failure only changes the state: outputFinalished turns
    // false while the file stays. A false result therefore does not tell that the file is gone.
    writer.onFailure();
    EXPECT_FALSE(writer.outputFinalished());
    EXPECT_TRUE(boost::filesystem::exists(file));
}

} // namespace
