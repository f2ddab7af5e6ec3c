// A print job becoming a mailing: pages stored as they come, the finish, the presets'
// processing choices, and bad calls of the printing side.
#include "capture/tests/CaptureTestBase.h"

#include "outside/libVLMeta/model/CVLJob.h"
#include "servicelib/commands/MailingCmds.h"
#include "shared/foundation/Platform.h"

namespace capturetest {
namespace {

using CaptureFlowTest = CaptureTest;

TEST_F(CaptureFlowTest, PagesAreStoredAsTheyComeAndTheFinishCompletesTheMailing)
{
    start();
    // The id given is exactly the node the service finds, hence the answer 1; the tests below that
    // give no id and have a matching preset get 2.
    const Created created = create(u"Invoice 12", Platform::utf82utf16(CaptureWorld::userNode()));
    ASSERT_EQ(created.result, 1) << logged();

    ASSERT_EQ(add(pageBytes(1)), 1);
    // No polling is needed here: the first page waits until the start has stored the mailing.
    auto info = stored(created);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->folder, "new");
    EXPECT_EQ(info->status, 120) << "still being created";
    EXPECT_EQ(info->statusText, "Creating New");

    ASSERT_EQ(add(pageBytes(2)), 1);
    ASSERT_EQ(add(pageBytes(3)), 1);
    EXPECT_EQ(close(3), 1);

    info = stored(created);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->folder, "new");
    EXPECT_EQ(info->status, 100);
    EXPECT_EQ(info->statusText, "New") << "the text follows the status";
    EXPECT_EQ(info->title, "Invoice 12");
    EXPECT_EQ(info->cfgId, CaptureWorld::userNode());
    // One digit after DDT32000 completes the four digits of a page name, so this form holds for
    // pages 1 to 9 only.
    for (int n = 1; n <= 3; ++n)
        EXPECT_EQ(world_->page(CaptureWorld::DB_NAME, created.id, "DDT32000" + std::to_string(n) + ".TDD"),
                  pageBytes(n))
            << "page " << n;
    // The finished mailing needs nothing of the service.
    EXPECT_TRUE(world_->serviceRequests(Ipc::ProcessPack::TAG).empty());
}

// A 0 ends the list, so {0, 3} names no page although a 3 follows, while {3, 7, 0} names two. The
// helper close() turns an empty vector into a null pointer.
TEST_F(CaptureFlowTest, SharedPagesAreNamedLikeThePages)
{
    struct Case {
        const char* what;
        std::vector<unsigned> list; // empty: a null list
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"null list", {}, {}},
        {"list that starts with 0", {0, 3}, {}},
        {"pages 3 and 7", {3, 7, 0}, {"DDT320003.TDD", "DDT320007.TDD"}},
    };
    start();
    for (const Case& c : cases) {
        const Created created = create(u"Invoice shared");
        ASSERT_EQ(created.result, 2) << logged();
        // Seven pages are added so that page 7 exists and the count given to close() agrees.
        for (int n = 1; n <= 7; ++n)
            ASSERT_EQ(add(pageBytes(n)), 1);
        ASSERT_EQ(close(7, c.list), 1) << c.what;
        const auto meta = world_->metadata(CaptureWorld::DB_NAME, created.id);
        ASSERT_TRUE(meta) << c.what;
        const CVLJob job(*meta, nullptr, false);
        ASSERT_EQ(job.docCount(), 1u);
        EXPECT_EQ(job.doc(0)->sharedPages(), c.names) << c.what;
    }
}

// Announcing fewer pages, more pages or a negative number fails the finish. So does 0 for 0, where
// the counts agree but the mailing is empty.
TEST_F(CaptureFlowTest, PageCountMismatchDeletesTheMailing)
{
    struct Case {
        int pagesAdded;
        int announced;
    };
    const Case cases[] = {{3, 2}, {3, 4}, {0, 0}, {2, -1}};
    start();
    for (const Case& c : cases) {
        const Created created = create(u"Invoice count");
        ASSERT_NE(created.result, 0);
        for (int n = 1; n <= c.pagesAdded; ++n)
            ASSERT_EQ(add(pageBytes(n)), 1);
        EXPECT_EQ(close(c.announced), 0);
        // The pages added come first, then the number announced: the first case gives (3, 2). The
        // pairs all differ, so the line of an earlier case cannot satisfy a later check.
        const std::string line = "Failed to finalize document. Inconsistent page count (" +
                                 std::to_string(c.pagesAdded) + ", " + std::to_string(c.announced) + ")";
        EXPECT_NE(logged().find(line), std::string::npos) << line;
        const auto info = stored(created);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->folder, "deleted") << c.pagesAdded << " pages, " << c.announced << " announced";
    }
}

// The document name selects the preset, which decides the answer of close() and whether the
// service gets a request. The last two cases differ only in the registration: both answer 2, but
// only the registered user's mailing is sent for processing.
TEST_F(CaptureFlowTest, PresetsDecideWhatTheFinishAnswers)
{
    struct Case {
        const char* docName;
        bool registered;
        int result;
        bool processRequest; // the service is asked to process the mailing
        const char* line;     // logged, when not empty
    };
    const Case cases[] = {
        {"Invoice plain", true, 1, false, ""},
        {"Quiet letter", true, 2, false, ""},
        {"Auto batch", true, 2, true, "Process pack cmd sent for "},
        {"Auto batch", false, 2, false, " configured for auto processing, but user not registered. Mailing skipped"},
    };
    for (const Case& c : cases) {
        // The registration is part of the world's setup, so each case needs a world of its own.
        start(c.registered ? WorldSetup() : WorldSetup().unregistered());
        const Created created = create(Platform::utf82utf16(c.docName));
        ASSERT_EQ(created.result, 2) << logged();
        ASSERT_EQ(add(pageBytes(1)), 1);
        EXPECT_EQ(close(1), c.result) << c.docName;
        if (*c.line) {
            EXPECT_NE(logged().find(c.line), std::string::npos) << c.line;
        }
        const auto requests = world_->serviceRequests(Ipc::ProcessPack::TAG);
        // This has to be an assertion that stops the test, because front() below needs an element.
        ASSERT_EQ(requests.size(), c.processRequest ? 1u : 0u) << c.docName;
        if (c.processRequest) {
            const json::Object request = json::strToObject(requests.front().json);
            EXPECT_EQ(request["db_conn"].asStringSafe(), "127.0.0.1:" + world_->dbPort());
            EXPECT_EQ(request["db_name"].asStringSafe(), CaptureWorld::DB_NAME);
            EXPECT_EQ(request["id"].asStringSafe(), created.id);
        }
        // Called by hand so that the old library is gone before the next start() replaces the
        // world it uses. The fixture's own call after the test then resets members that are
        // already empty.
        TearDown();
    }
}

TEST_F(CaptureFlowTest, LostProcessingRequestStillFinishes)
{
    start();
    // The drop is armed before close(), the call that sends the processing request.
    world_->service().dropNext(Ipc::ProcessPack::TAG);
    const Created created = create(u"Auto batch");
    ASSERT_EQ(created.result, 2);
    ASSERT_EQ(add(pageBytes(1)), 1);
    // The answer is the same 2 as when the request arrives, and the mailing still reaches the
    // finished status 100.
    EXPECT_EQ(close(1), 2);
    EXPECT_NE(logged().find("Communication error in the process pack processor. "), std::string::npos);
    EXPECT_EQ(stored(created)->status, 100);
}

TEST_F(CaptureFlowTest, DocumentNamesAreStoredAsGiven)
{
    // The prefix of 8 units and 1992 fillers make a name of 2000 units. The second name adds an
    // umlaut, CJK characters and a character that takes two UTF-16 units. Both begin with Invoice
    // because a name without a matching preset fails the start.
    const std::u16string longName = u"Invoice " + std::u16string(1992, u'x');
    const std::u16string names[] = {longName, u"Invoice M\u00FCller \u8ACB\u6C42\u66F8 \U0001F4EE"};
    start();
    for (const std::u16string& name : names) {
        const Created created = create(name);
        ASSERT_EQ(created.result, 2) << logged();
        ASSERT_EQ(add(pageBytes(1)), 1);
        ASSERT_EQ(close(1), 1);
        EXPECT_EQ(stored(created)->title, Platform::utf162utf8(name));
    }
}

TEST_F(CaptureFlowTest, NoMatchingPresetFailsTheStart)
{
    start();
    const Created created = create(u"Holiday photos");
    EXPECT_EQ(created.result, 0);
    EXPECT_NE(logged().find("VLBIDLL: CreateDoc failed. Failed to find extraction preset for Holiday photos"),
              std::string::npos)
        << logged();
    // The session that failed to start takes no pages, and nothing was stored.
    EXPECT_EQ(add(pageBytes(1)), 0);
    EXPECT_EQ(close(1), 0);
    // Abort answers 1 even when there is no session to end.
    EXPECT_EQ(lib_->abortDoc(), 1);
}

TEST_F(CaptureFlowTest, CallsOutOfOrderFailAndLeaveNoHalfMadeMailing)
{
    start();
    // A second start before the first job finished: the first mailing is given up.
    const Created first = create(u"Invoice first");
    ASSERT_EQ(add(pageBytes(1)), 1);
    const Created second = create(u"Invoice second");
    ASSERT_EQ(second.result, 2);
    EXPECT_EQ(stored(first)->folder, "deleted");

    ASSERT_EQ(add(pageBytes(1)), 1);
    EXPECT_EQ(close(1), 1);
    // After the finish there is no session any more.
    EXPECT_EQ(close(1), 0);
    EXPECT_EQ(add(pageBytes(2)), 0);
    EXPECT_EQ(stored(second)->folder, "new");

    // A page without its bytes ends the job.
    const Created third = create(u"Invoice third");
    std::u16string buffer(VL_PACKID_BUF_UNITS, u'\0');
    // The size given is not zero, so it is the null pointer that makes this call fail.
    EXPECT_EQ(lib_->addPage(buffer.data(), nullptr, 100), 0);
    EXPECT_NE(logged().find("VLBIDLL: AddPage failed. No page data"), std::string::npos);
    EXPECT_EQ(add(pageBytes(1)), 0) << "the job ended";
    EXPECT_EQ(close(1), 0);
    EXPECT_EQ(stored(third)->folder, "deleted");

    // Abort marks an open mailing deleted.
    const Created fourth = create(u"Invoice fourth");
    ASSERT_EQ(add(pageBytes(1)), 1);
    EXPECT_EQ(lib_->abortDoc(), 1);
    EXPECT_EQ(stored(fourth)->folder, "deleted");
    // After an abort pages are refused, just as they are after a finish.
    EXPECT_EQ(add(pageBytes(2)), 0);
}

} // namespace
} // namespace capturetest
