// Mailings seeded from a description through vldemo, against the database server
// program: every given field reads back, the letters are ready to send, each page
// draws, and a bad entry stores nothing.
#include "outside/libVLDB/DataCmds.h"
#include "outside/libVLDB/PackCmds.h"
#include "outside/libVLMeta/model/CVLJob.h"
#include "outside/libVLMeta/model/CVLLetter.h"
#include "servicelib/container/PageLoaderI.h"
#include "shared/foundation/Json.h"
#include "shared/foundation/tests/ChildRun.h"
#include "tests/support/TempDir.h"
#include "tests/support/dbserver/DBExchange.h"
#include "tests/support/dbserver/DBServerProcess.h"
#include "tools/vldemo/Mailings.h"
#include "tools/vldemo/SeedMailings.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

const char* const MAILINGS = R"([
 {"title": "Statements \u00e9t\u00e9", "folder": "draft", "status": 102, "status_text": "Checked",
  "time": 1700000000, "submit_time": 1700000100, "received_time": 1700000200, "email": "ann@example.org",
  "letters": [
   {"address": "Anna Lee\n1 Main Street\nTown 2000",
    "pages": [{"records": [{"op": "font", "height": -50, "face": "DejaVu Sans"},
                           {"op": "text", "x": 300, "y": 400, "text": "Anna Lee"},
                           {"op": "text", "x": 300, "y": 460, "text": "1 Main Street"}]},
              {"records": [{"op": "font", "height": -50}, {"op": "text", "x": 300, "y": 400, "text": "Page 2"}]}]},
   {"address": "Bob Jones\n2 Low Road\nCity 3000",
    "pages": [{"records": [{"op": "font", "height": -50}, {"op": "text", "x": 300, "y": 400, "text": "Bob Jones"}]}]}]},
 {"title": "Outgoing", "folder": "upload", "status": -3}
])";

// Gives each test its own database server, scratch directory and connection. Tests seed by running
// vldemo as a child process or by calling its functions directly, then read the result back over
// the fixture's connection.
class SeedMailings : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running against a server that is not
    // there.
    void SetUp() override { ASSERT_TRUE(server.process().listening()); }
    std::string db() const { return "127.0.0.1:" + server.port(); }
    testchild::ChildRun vldemo(const std::vector<std::string>& args)
    {
        // The program comes first in the argument list, followed by the arguments of the call.
        std::vector<std::string> argv{VL_VLDEMO_PROGRAM};
        argv.insert(argv.end(), args.begin(), args.end());
        return testchild::ChildRun(argv, {}, temp.path());
    }
    std::string write(const std::string& name, const std::string& text)
    {
        const auto path = temp.path() / name;
        // Binary mode writes the bytes unchanged, which the page files need. The temporary stream
        // closes at the end of this statement, so the file is complete before a child process
        // opens it.
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }
    // Reads the folder straight from the server instead of through vldemo, as a second view of
    // what was stored.
    std::vector<Ipc::PackInfo> listed(const std::string& folder)
    {
        auto exchange = std::make_shared<testdb::DBExchange>();
        Ipc::DB::GetPackInfos::ConstrArgs args;
        args.processor = exchange;
        // Only a pointer to the caller's text is handed over. It stays valid because the exchange
        // runs before this method returns.
        args.folder = &folder;
        // The statuses seeded in these tests, 102 and -3, lie below this limit.
        args.maxStatus = 121;
        auto list = std::make_shared<Ipc::DB::GetPackInfos>(std::move(args));
        // An empty text means success. A failure is recorded and the method still returns whatever
        // list it has.
        EXPECT_EQ(exchange->run(*connection, list), "");
        return list->resp();
    }

    // Must stay above the connection, whose initialiser asks the server for its port. Members are
    // destroyed in reverse order, so the connection also goes before the server does.
    testdb::ScratchDBServer server;
    testfs::TempDir temp;
    std::unique_ptr<Ipc::SvcProxy> connection = testdb::dbProxy(server.port(), "ann");
};

TEST_F(SeedMailings, EveryGivenFieldReadsBackAndEachPageDraws)
{
    auto seed = vldemo({"seed-mailing", "--db", db(), "--name", "ann", "--owner", "u=ann/o=acme", "--mailings",
                        write("mailings.json", MAILINGS)});
    // Fatal, as everything after it needs the seeded mailings; the child's error output explains
    // the failure.
    ASSERT_EQ(seed.wait(), 0) << seed.err();
    std::istringstream lines(seed.out());
    std::vector<std::string> ids;
    // vldemo prints one JSON object per line, in the order of the description, so ids[0] is the
    // draft and ids[1] the outgoing mailing.
    for (std::string line; std::getline(lines, line);)
        ids.push_back(json::strToObject(line)["id"].asString());
    ASSERT_EQ(ids.size(), 2u);

    // What vldemo shows.
    auto show = vldemo({"show-mailing", "--db", db(), "--name", "ann", "--id", ids[0]});
    ASSERT_EQ(show.wait(), 0) << show.err();
    const json::Object shown = json::strToObject(show.out());
    EXPECT_EQ(shown["title"].asString(), "Statements \xC3\xA9t\xC3\xA9");
    EXPECT_EQ(shown["folder"].asString(), "draft");
    EXPECT_EQ(shown["status"].asInt(), 102);
    EXPECT_EQ(shown["status_text"].asString(), "Checked");
    EXPECT_EQ(shown["time"].asInt(), 1700000000);
    EXPECT_EQ(shown["submit_time"].asInt(), 1700000100);
    EXPECT_EQ(shown["received_time"].asInt(), 1700000200);
    EXPECT_EQ(shown["email"].asString(), "ann@example.org");
    // Counted over both letters: 2 + 1.
    EXPECT_EQ(shown["pages"].asInt(), 3);
    const json::Array letters = shown["letters"].asArray();
    ASSERT_EQ(letters.size(), 2u);
    EXPECT_EQ(letters[0].asObjectSafe()["address"].asString(), "Anna Lee\n1 Main Street\nTown 2000");
    EXPECT_EQ(letters[0].asObjectSafe()["pages"].asInt(), 2);
    EXPECT_EQ(letters[1].asObjectSafe()["pages"].asInt(), 1);

    // What the list of the folder holds.
    const std::vector<Ipc::PackInfo> drafts = listed("draft");
    // One and not two: the second mailing went to its own folder.
    ASSERT_EQ(drafts.size(), 1u);
    EXPECT_EQ(drafts[0].id, ids[0]);
    EXPECT_EQ(drafts[0].submitTime, 1700000100);
    EXPECT_EQ(drafts[0].receivedTime, 1700000200);
    EXPECT_EQ(drafts[0].docCount, 2);
    // The owner comes from the command line, not from the description, and is kept whole with its
    // "o=" part.
    EXPECT_EQ(drafts[0].cfgId, "u=ann/o=acme");
    const std::vector<Ipc::PackInfo> outgoing = listed("upload");
    ASSERT_EQ(outgoing.size(), 1u);
    EXPECT_EQ(outgoing[0].status, -3);
    EXPECT_EQ(outgoing[0].title, "Outgoing");
    // This entry gives no time, so a later one than the draft's shows that seeding filled it in.
    EXPECT_GT(outgoing[0].time, 1700000000);

    // The letters are ready to send; each stored page is a page our player draws.
    const std::unique_ptr<CVLJob> job = vldemo::readJob(*connection, ids[0]);
    ASSERT_TRUE(job);
    ASSERT_EQ(job->getLetterCount(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        // Receives the reason when a letter is not ready, so that the failure message can print
        // it.
        std::string error;
        EXPECT_TRUE(job->letter(i)->fields.isProductionReady(error)) << error;
    }
    // One key per page across all letters, each a pair whose two halves together ask for the
    // stored data.
    const auto keys = vldemo::pageKeys(*job);
    ASSERT_EQ(keys.size(), 3u);
    for (std::size_t p = 0; p < keys.size(); ++p) {
        auto exchange = std::make_shared<testdb::DBExchange>();
        auto data = std::make_shared<Ipc::DB::GetData>(exchange, keys[p].first, keys[p].second);
        ASSERT_EQ(exchange->run(*connection, data), "");
        // Pages are stored compressed; the drawing program is given the unpacked metafile.
        const SharedMemBuffer page = PageLoaderI::unzipDbData(
            SharedMemBuffer::copyOf(data->resp().data(), data->resp().size()));
        // The length is passed explicitly because the binary data may hold zero bytes, at which a
        // plain C string would end.
        const std::string emf = write("page" + std::to_string(p) + ".emf",
                                      std::string(reinterpret_cast<const char*>(page.data()), page.size()));
        const std::string png = (temp.path() / ("page" + std::to_string(p) + ".png")).string();
        auto draw = testchild::ChildRun({VL_PAGEPNG_PROGRAM, emf, png}, {}, temp.path());
        ASSERT_EQ(draw.wait(), 0) << draw.err();
        const QImage image(QString::fromStdString(png));
        // QImage reports a file it cannot load as a null image, not as an error.
        ASSERT_FALSE(image.isNull());
        int dark = 0;
        // Each pixel darker than mid-grey adds one. A white pixel has grey 255 and adds nothing,
        // so a blank page stays at 0 and fails the check below.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                dark += qGray(image.pixel(x, y)) < 128;
        EXPECT_GT(dark, 20) << "page " << p << " shows its text";
    }
}

// With VL_SCREENSHOT_DIR set (scripts/screenshots-preview.sh): drafts seeded, read back,
// and the first letter's page as stored, drawn by pagepng, for a person to see that the
// letters of a line stand apart as the font spaces them.
TEST_F(SeedMailings, AllPacksScreensASeededLetterAsStored)
{
    const char* dir = std::getenv("VL_SCREENSHOT_DIR");
    // The skip returns from the test, so nothing is seeded without a directory for the picture.
    if (!dir)
        GTEST_SKIP() << "no VL_SCREENSHOT_DIR";
    // Parsing and seeding run inside the test process here, using the same functions as the tool
    // but the fixture's own connection.
    const std::vector<vldemo::MailingSpec> specs = vldemo::parseMailings(R"([
     {"title": "Invoices December", "folder": "draft", "status": 102, "letters": [
      {"address": "Anna Lee\n1 Main Street\nTown 2000",
       "pages": [{"records": [{"op": "font", "height": -50, "face": "DejaVu Sans"},
                              {"op": "text", "x": 300, "y": 400, "text": "Anna Lee"},
                              {"op": "text", "x": 300, "y": 460, "text": "1 Main Street"},
                              {"op": "text", "x": 300, "y": 520, "text": "Town 2000"},
                              {"op": "font", "height": -42, "face": "DejaVu Serif"},
                              {"op": "text", "x": 300, "y": 800, "text": "Dear Anna, your invoice for December is enclosed."},
                              {"op": "font", "height": -42, "face": "DejaVu Sans", "weight": 700},
                              {"op": "text", "x": 300, "y": 900, "text": "Amount due: 1,250.00 EUR"}]}]}]},
     {"title": "Reminders", "folder": "draft", "status": 102}])");
    const std::vector<std::string> ids = vldemo::seedMailings(*connection, specs, "u=ann");
    // The reminders have no letters and are stored all the same.
    ASSERT_EQ(listed("draft").size(), 2u);
    const std::unique_ptr<CVLJob> job = vldemo::readJob(*connection, ids[0]);
    ASSERT_TRUE(job);
    const auto keys = vldemo::pageKeys(*job);
    // The invoice's single page; it is the one that gets drawn.
    ASSERT_EQ(keys.size(), 1u);
    auto exchange = std::make_shared<testdb::DBExchange>();
    auto data = std::make_shared<Ipc::DB::GetData>(exchange, keys[0].first, keys[0].second);
    ASSERT_EQ(exchange->run(*connection, data), "");
    const SharedMemBuffer page =
        PageLoaderI::unzipDbData(SharedMemBuffer::copyOf(data->resp().data(), data->resp().size()));
    const std::string emf =
        write("letter.emf", std::string(reinterpret_cast<const char*>(page.data()), page.size()));
    // The picture goes to the requested directory, while the metafile it is made from stays in the
    // scratch directory.
    auto draw = testchild::ChildRun({VL_PAGEPNG_PROGRAM, emf, std::string(dir) + "/pv-seeded-letter.png"}, {},
                                    temp.path());
    ASSERT_EQ(draw.wait(), 0) << draw.err();
}

TEST_F(SeedMailings, ABadEntryIsRefusedByItsIndexBeforeAnythingIsStored)
{
    // Where a case has two entries, the first is valid and the second is bad. Mailings and letters
    // count from 0, so "mailing 1" names the second entry. Storing entries one by one would leave
    // the first behind and fail the check at the end.
    const struct {
        const char* text;
        const char* reason;
    } cases[] = {
        {R"([{"title": "a", "folder": "draft", "status": 102}, {"title": "b", "folder": "draft"}])",
         "mailing 1: \"status\" is missing"},
        {R"([{"title": "a", "folder": "draft", "status": 102, "time": "soon"}])", "mailing 0: \"time\" must be an integer"},
        {R"([{"title": "a", "folder": "draft", "status": 102},
             {"title": "b", "folder": "draft", "status": 102, "letters": [{"address": "x", "pages": []}]}])",
         "mailing 1: letter 0: a letter needs \"pages\""},
        {R"([{"title": "a", "folder": "draft", "status": 102},
             {"title": "b", "folder": "draft", "status": 102,
              "letters": [{"pages": [{"records": [{"op": "no such op"}]}]}]}])",
         "mailing 1: a page cannot be drawn"},
        {R"({"title": "a"})", "must be a JSON array"},
        {R"([{"title": 7, "folder": "draft", "status": 102}])", "mailing 0: \"title\" must be a text"},
    };
    for (const auto& c : cases) {
        // Each case overwrites the same file, which works because the child before it has been
        // waited for.
        auto seed = vldemo({"seed-mailing", "--db", db(), "--name", "ann", "--owner", "u=ann", "--mailings",
                            write("bad.json", c.text)});
        EXPECT_EQ(seed.wait(), 1) << c.text;
        EXPECT_NE(seed.err().find(c.reason), std::string::npos) << seed.err();
        // No id may be printed, since a caller would take it for a stored mailing.
        EXPECT_EQ(seed.out(), "");
    }
    // One look after all the cases is enough, as every entry that names a folder names this one.
    EXPECT_TRUE(listed("draft").empty());
}

} // namespace
