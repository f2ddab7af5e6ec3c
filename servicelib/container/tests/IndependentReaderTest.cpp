// Our bytes checked by readers that share no code with ours: Python's zlib and
// xml.etree, and xmllint.
#include "servicelib/container/PackWrapper.h"
#include "servicelib/container/tests/TestFiles.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using namespace std::chrono_literals;

const std::string kScripts = VL_TEST_SCRIPTS;

testsupport::ProcessResult runPython(const std::string& script, const std::vector<std::string>& args)
{
    std::vector<std::string> argv{testsupport::python(), kScripts + "/" + script};
    argv.insert(argv.end(), args.begin(), args.end());
    return testsupport::runProcess(argv, 60s);
}

TEST(IndependentReaders, PythonDecodesOurPageData)
{
    TempDir dir;
    // The empty page, a single byte, and 250000 bytes whose last 200000 are one repeated value,
    // which deflate shrinks strongly.
    const std::string pages[] = {std::string(), "a", noiseBytes(50000, 4) + std::string(200000, '\x11')};
    for (const std::string& page : pages) {
        SCOPED_TRACE(page.size());
        writeFile((dir / "page.tez"), textOf(PageSaverI::zipDbData(page.data(), page.size())));
        const testsupport::ProcessResult run = runPython("decode_page.py", {(dir / "page.tez").string(), (dir / "page.out").string()});
        // Both file names are reused for each page, so a failed script must end the test here,
        // before a page.out from the round before is compared.
        ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
        EXPECT_EQ(readFile((dir / "page.out")), page);
    }
}

TEST(IndependentReaders, PythonAndXmllintReadOurContainerAsOurReaderDoes)
{
    TempDir dir;
    const auto file = (dir / "pack.vlm");
    struct Page {
        std::string doc, id, bytes;
    };
    std::vector<Page> pages;
    for (int i = 0; i < 3; ++i) {
        const std::string plain = noiseBytes(1000 * (i + 1), 20 + i);
        // The ids and documents carry &, <, > and a double quote, which have to survive escaping
        // in XML attributes. None contains a blank, because the script's output is split at blanks
        // below. Pages 0 and 1 share a document, page 2 has its own.
        pages.push_back({i < 2 ? "doc&1" : "doc\"2", "pg<" + std::to_string(i) + ">",
                         textOf(PageSaverI::zipDbData(plain.data(), plain.size()))});
    }
    const std::string meta = "metadata of the mailing";
    {
        // The block ends the writer's life before Python, xmllint and our reader open the file.
        PackWrapper writer(file, PackWrapper::Export, "id with 'quotes' & <marks>");
        for (const Page& page : pages)
            writer.savePage(page.doc, page.id, bufferOf(page.bytes));
        ASSERT_TRUE(writer.finalizeOutput(bufferOf(meta)));
    }

    const testsupport::ProcessResult run = runPython("read_container.py", {file.string(), (dir / "index.xml").string()});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    const testsupport::ProcessResult lint = testsupport::runProcess({"xmllint", "--noout", (dir / "index.xml").string()}, 60s);
    EXPECT_EQ(lint.exitCode, 0) << lint.out << lint.err;

    PackWrapper reader(file, PackWrapper::Import, "");
    // The metadata is an entry of its own in the index, hence one more than the pages: 4.
    ASSERT_EQ(reader.szBins(), pages.size() + 1);
    const std::string bytes = readFile(file);
    std::istringstream lines(run.out);
    std::string first, line;
    // The first line describes the whole container and is compared last, once the lengths of all
    // items are summed.
    std::getline(lines, first);
    EXPECT_EQ(reader.packId(), "id with 'quotes' & <marks>");
    std::size_t seen = 0;
    std::uint64_t blobSum = 0;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string tag, name, role, crc, doc, check;
        std::uint64_t offset = 0, length = 0;
        fields >> tag >> name >> offset >> length >> role >> crc >> doc >> check;
        SCOPED_TRACE(line);
        ASSERT_EQ(tag, "item");
        EXPECT_EQ(check, "crc-ok");
        blobSum += length;
        // Items are listed in the order they were written: pages 0 to 2, then the metadata, which
        // belongs to no document and is printed with "-" in its place.
        if (seen < pages.size()) {
            EXPECT_EQ(name, pages[seen].id);
            EXPECT_EQ(doc, pages[seen].doc);
            EXPECT_EQ(role, "page");
            // What our reader serves is exactly the range Python located.
            std::string served;
            // The result is compared right after the call, so this relies on the callback having
            // run before requestPageData returns.
            reader.requestPageData(pages[seen].doc, pages[seen].id, [&served](SharedMemBuffer data) { served = textOf(data); });
            EXPECT_EQ(served, bytes.substr(offset, length));
            EXPECT_EQ(served, pages[seen].bytes);
        } else {
            EXPECT_EQ(name, "DDT440001.TDD");
            EXPECT_EQ(role, "framework");
            EXPECT_EQ(doc, "-");
            EXPECT_EQ(textOf(reader.inputFullMeta()), bytes.substr(offset, length));
        }
        ++seen;
    }
    // Without this, output that stops early would pass, as the loop checks just the lines it gets.
    EXPECT_EQ(seen, pages.size() + 1);
    // The trailer Python followed is the sum of the blob lengths.
    EXPECT_EQ(first, "pack id with 'quotes' & <marks> 4 " + std::to_string(blobSum));
}

} // namespace
