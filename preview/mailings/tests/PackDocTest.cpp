// The mailing document on the real database server and service: opening by its name
// forms, the modification lock as another program reads it, save, discard and close,
// the temporary database, and the failures that must leave the program running.
#include "preview/mailings/tests/PackDocWorld.h"

#include "preview/app/CMainMDIFrame.h"
#include "preview/mailings/PackDocProcs.h"
#include "preview/qtmfc/DialogResult.h"
#include "outside/libVLDB/DataCmds.h"
#include "outside/libVLDB/PackCmds.h"
#include "outside/libVLMeta/model/CVLJob.h"
#include "outside/libVLMeta/procs/Proxies.h"
#include "servicelib/cfg/Presets.h"
#include "servicelib/commands/CmdProcessorVLSvcI.h"
#include "servicelib/commands/PartCmds.h"
#include "shared/foundation/Log.h"
#include "shared/foundation/Platform.h"
#include "shared/ipc/CmdWaiter.h"
#include "tests/support/dbserver/DBExchange.h"
#include "tests/support/gui/GuiWait.h"
#include "tests/support/gui/ScriptedPrompts.h"
#include "tests/support/svcstub/TestWait.h"
#include "tools/vldemo/Mailings.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QPointer>

#include <gtest/gtest.h>

#include <algorithm>

namespace packtest {
namespace {

// Matches the state, host, user and process id together, so a record of another program on this
// same machine does not count. The record written by World::lockByOther fails already on its user,
// bob.
bool ownLock(const Ipc::UseInfos& users)
{
    Platform& me = Platform::inst();
    return std::any_of(users.begin(), users.end(), [&](const Ipc::UseInfo& u) {
        return u.state == Ipc::UseInfo::OPEN_PROCESSING && u.host == me.fullHostName() && u.user == me.osUser() &&
               u.pid == me.pid();
    });
}

// Steps on by one character after a match, so overlapping matches count too: "aa" is found twice
// in "aaa".
std::size_t count(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// Adds the boxes' texts to the shared fixture. The list starts empty in each test, because SetUp
// installs new scripted prompts, and it only grows within a test; checks therefore compare sizes
// or look at the last entry.
class PackDoc : public PackDocTestBase {
protected:
    // The boxes' texts since the test began.
    std::vector<std::string> boxes() const
    {
        std::vector<std::string> texts;
        for (const qtmfc::Prompt& p : prompts->shown())
            texts.push_back(p.text.toStdString());
        return texts;
    }
};

// Follows one mailing through two lock cycles. What the window believes is read from the document,
// what others see is read through World's own database connection, so a lock that was only noted
// locally would not pass.
TEST_F(PackDoc, TheFirstChangeLocksSaveAndDiscardReleaseAsAnotherClientReads)
{
    const std::string id = World::inst().store(MailingSpec{});
    // Starts before the open, so that the load's log line falls into the part that is searched.
    vltest::LogTail log;
    CPackMFCDoc* doc = open(id);
    ASSERT_TRUE(doc && doc->job()) << ::testing::PrintToString(boxes());
    EXPECT_TRUE(log.contains("Loaded in pack view " + id + " \"Invoice March\""));
    EXPECT_EQ(doc->pathName().toStdString(), id);
    EXPECT_EQ(doc->title(), QStringLiteral("Invoice March"));
    EXPECT_FALSE(ownLock(World::inst().useRecords(id)));

    // The title gets its star within this call, while the lock goes to the server as a command and
    // is waited for below.
    doc->onChange();
    EXPECT_EQ(doc->title(), QStringLiteral("Invoice March*"));
    ASSERT_TRUE(vltest::waitUntil([&] { return ownLock(World::inst().useRecords(id)); }));
    // The record can be readable in the database before this program has handled the reply, so the
    // log line gets a wait of its own.
    EXPECT_TRUE(vltest::waitUntil([&] { return log.contains("Modification lock in DB set for " + id); }));
    // Modified already: no second lock goes out.
    doc->onChange();
    // Gives a second lock, if one was sent after all, the time to be answered and logged before
    // the count further down.
    settle();

    // The save stores what the pane holds and releases the lock.
    auto* email = frameOf(*doc)->optsPane()->findChild<QLineEdit*>(QStringLiteral("edit1375"));
    // The field is looked up by its object name, so renaming the control in the pane breaks this
    // test here and not at compile time.
    ASSERT_TRUE(email);
    email->setText(QStringLiteral("accounts@example.com"));
    doc->OnFileSave();
    EXPECT_FALSE(doc->isModified());
    EXPECT_EQ(doc->title(), QStringLiteral("Invoice March"));
    // The modified mark is gone as soon as OnFileSave returns; the release of the lock reaches the
    // database later and needs the wait.
    ASSERT_TRUE(vltest::waitUntil([&] { return !ownLock(World::inst().useRecords(id)); }));
    EXPECT_EQ(World::inst().load(id)->opts.userEmail, "accounts@example.com");
    // Has to stand before the next setText, which takes the lock again and would raise the count
    // to 2.
    EXPECT_EQ(count(log.text(), "Modification lock in DB set for " + id), 1u) << log.text();

    // The lock is taken again after a save, and a discard releases it without storing.
    email->setText(QStringLiteral("other@example.com"));
    // No onChange call here: editing the field must mark the document by itself.
    EXPECT_TRUE(doc->isModified());
    ASSERT_TRUE(vltest::waitUntil([&] { return ownLock(World::inst().useRecords(id)); }));
    doc->discardChanges();
    EXPECT_FALSE(doc->isModified());
    ASSERT_TRUE(vltest::waitUntil([&] { return !ownLock(World::inst().useRecords(id)); }));
    // Still the address of the first save, which shows that the discard sent nothing of the second
    // edit to the database.
    EXPECT_EQ(World::inst().load(id)->opts.userEmail, "accounts@example.com");
    EXPECT_TRUE(boxes().empty()) << ::testing::PrintToString(boxes());
}

// The foreign lock is a plain use record and keeps nobody out: the mailing opens and can be locked
// a second time. Each of the two moments gives one box naming the other user.
TEST_F(PackDoc, AMailingHeldByAnotherProgramWarnsOnOpenAndOnLockButOpens)
{
    const std::string id = World::inst().store(MailingSpec{});
    // Written before the open, since the first warning depends on the use records that the
    // database holds when the mailing is loaded.
    World::inst().lockByOther(id);
    CPackMFCDoc* doc = open(id);
    ASSERT_TRUE(doc && doc->job());
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_NE(boxes()[0].find("bob"), std::string::npos) << boxes()[0];
    // rfind with position 0 can only match at the very start, so this is a test for a prefix; the
    // other box checks in these tests use the same form.
    EXPECT_EQ(boxes()[0].rfind("This mailing is ", 0), 0u);
    EXPECT_NE(boxes()[0].find("\nThis preview may soon be obsolete"), std::string::npos);

    doc->onChange();
    // The second warning comes with the answer to the lock command, after onChange has returned,
    // hence the wait for the second box.
    ASSERT_TRUE(vltest::waitUntil([&] { return boxes().size() == 2; }));
    EXPECT_NE(boxes()[1].find("bob"), std::string::npos);
    EXPECT_NE(boxes()[1].find("\nSaved changes may be overriden later by other processing!"), std::string::npos);
    // Both hold it: the other program's lock stays beside ours.
    const Ipc::UseInfos users = World::inst().useRecords(id);
    EXPECT_TRUE(ownLock(users));
    EXPECT_TRUE(std::any_of(users.begin(), users.end(), [](const Ipc::UseInfo& u) { return u.user == "bob"; }));
    doc->discardChanges();
    EXPECT_TRUE(vltest::waitUntil([&] { return !ownLock(World::inst().useRecords(id)); }));
}

// A leading underscore in the name makes the document fetch the mailing from the temporary
// database, store it in the user's one and apply the node's presets. The test then looks for the
// metadata, a page and the command that follows.
TEST_F(PackDoc, AMailingOfTheTemporaryDatabaseMovesIntoTheUsersWithItsPresets)
{
    MailingSpec spec;
    spec.status = 100;
    spec.folder = "new";
    // makeMailing names the preset Plain but does not set duplex; the node's preset of that name
    // has it on. A duplex mailing after the open can therefore only have got it from the presets.
    std::unique_ptr<CVLJob> made = makeMailing(spec);
    const std::string id = World::inst().store(*made, CPackMFCDoc::TEMP_DB_NAME);
    // Proves the starting point: without it, a mailing already in the user's database would make
    // the later load succeed without any move.
    ASSERT_FALSE(World::inst().load(id));

    CPackMFCDoc* doc = open("_" + id);
    ASSERT_TRUE(doc && doc->job()) << ::testing::PrintToString(boxes());
    // The underscore is dropped from the path name, which is what lets a later open by the bare id
    // find this window.
    EXPECT_EQ(doc->pathName().toStdString(), id);
    const std::unique_ptr<CVLJob> saved = World::inst().load(id);
    ASSERT_TRUE(saved);
    // The presets of the node, re-applied: the mailing preset's duplex.
    EXPECT_TRUE(saved->packPreset.duplex());
    EXPECT_TRUE(doc->job()->packPreset.duplex());
    // Its pages are in the user's database now.
    auto exchange = std::make_shared<testdb::DBExchange>();
    const auto firstPage = vldemo::pageKeys(*saved).front();
    auto page = std::make_shared<Ipc::DB::GetData>(exchange, firstPage.first, firstPage.second);
    // An empty string from run means that the exchange itself worked; whether the server had the
    // page is told separately by respOK.
    EXPECT_EQ(exchange->run(*World::inst().client(), page), "");
    EXPECT_TRUE(page->respOK());
    EXPECT_GT(page->resp().size(), 0u);
    // A new mailing goes to the wizard at once.
    EXPECT_EQ(commandsRun(), std::vector<int>{PackCmdIds::BACK_TO_WIZARD});
    // Opening it again by its id finds this window.
    EXPECT_EQ(app->OpenDocumentFile(QString::fromStdString(id)), doc);
    EXPECT_TRUE(boxes().empty()) << ::testing::PrintToString(boxes());
}

// One failing open. The name is a function so that its mailing is stored only when the case runs;
// boxStart is compared as a prefix, as some boxes go on with details.
struct BadOpen {
    const char* what;
    std::function<std::string()> name;
    const char* boxStart;
};

// Runs the cases one after another in the same program, so each also shows that the failure before
// it left the application able to open the next name.
TEST_F(PackDoc, OpenFailuresShowTheirBoxAndLeaveTheProgramRunning)
{
    const auto storeCreating = [] {
        MailingSpec spec;
        spec.status = 120;
        spec.folder = "new";
        return World::inst().store(spec);
    };
    // Stores a proper info record with metadata that is cut off before its closing brace. The
    // server has the mailing and delivers it, so the failure arises only when the document parses
    // the text.
    const auto storeUnreadable = [] {
        auto exchange = std::make_shared<testdb::DBExchange>();
        auto info = std::make_shared<Ipc::PackInfo>("BROKENMETA0000000001", "draft", 102, 1, 1, 1, 1700000000, 0, 0,
                                                    "Broken", "", Ipc::UseInfos{}, NODE);
        const std::string text = "{\"not\": \"a mailing\"";
        const SharedMemBuffer junk = SharedMemBuffer::copyOf(text.data(), text.size());
        if (!exchange->run(*World::inst().client(), std::make_shared<Ipc::DB::SavePack>(exchange, info, junk)).empty())
            throw std::runtime_error("storing the broken mailing failed");
        return std::string("BROKENMETA0000000001");
    };
    // The node's only extraction preset matches ".*Invoice.*". Neither this title nor the document
    // title made from it, "Letter to nobody.pdf", contains that word, so the move is followed by a
    // reset that finds no preset.
    const auto storeTempWithoutPreset = [] {
        MailingSpec spec;
        spec.title = "Letter to nobody";
        spec.status = 100;
        spec.folder = "new";
        return "_" + World::inst().store(spec, CPackMFCDoc::TEMP_DB_NAME);
    };
    const BadOpen cases[] = {
        {"unknown id", [] { return std::string("NOSUCHMAILING0000001"); },
         "Mailing could not be loaded.\nMetadata not found"},
        {"letters after the last colon make it part of the id", [] { return std::string("id:12a"); },
         "Mailing could not be loaded.\nMetadata not found"},
        {"absent from the temporary database", [] { return std::string("_NOSUCHMAILING0000001"); },
         "Mailing could not be moved from temporary database.\nMetadata not found in temporary database"},
        {"still being created", storeCreating, "This mailing did not print properly.\nPlease contact support for help."},
        {"metadata that does not read", storeUnreadable, "Mailing could not be loaded.\n"},
        {"no preset for its title", storeTempWithoutPreset,
         "Mailing reset failed.\nFailed to find extraction preset for Letter to nobody"},
    };
    for (const BadOpen& c : cases) {
        SCOPED_TRACE(c.what);
        // The prompts are kept over all cases, so each case counts from the number of boxes that
        // its predecessors left.
        const std::size_t before = prompts->shown().size();
        CPackMFCDoc* doc = open(c.name());
        // The window exists even for a mailing that cannot be loaded, because the load is answered
        // after the document was made.
        ASSERT_TRUE(doc);
        // Lets late replies arrive first; a failure reported twice would then break the exact
        // count below.
        settle();
        ASSERT_EQ(prompts->shown().size(), before + 1) << ::testing::PrintToString(boxes());
        EXPECT_EQ(boxes().back().rfind(c.boxStart, 0), 0u) << boxes().back();
        EXPECT_FALSE(doc->job());
        EXPECT_NE(app->exitCode(), 3);
        // Closes the window of this case, so that the next name is opened with no leftover
        // document. The pointer must not be used after this.
        app->docManager().frameOf(*doc)->closeFrame();
        vltest::drainEvents();
    }
    // The mailing still being created also minimised the program.
    EXPECT_TRUE(app->mainFrame().isMinimized() || app->mainFrame().windowState().testFlag(Qt::WindowMinimized));
}

// Letter numbers in a name count from 1 and the view's index from 0, so ":2" selects index 1 and
// ":4" index 3. The suffix is no part of the path name, which is why all these names lead to one
// window.
TEST_F(PackDoc, TheLetterSuffixSelectsALetterOrAsksForOne)
{
    MailingSpec spec;
    // Four letters, one for each entry, with two pages in the second; ":4" is thus the highest
    // number that can be selected.
    spec.letterPages = {1, 2, 1, 1};
    const std::string id = World::inst().store(spec);
    CPackMFCDoc* doc = open(id + ":2");
    ASSERT_TRUE(doc && doc->job());
    auto* letters = dynamic_cast<LettersView*>(doc->views().front());
    EXPECT_EQ(letters->current, 1);
    EXPECT_EQ(doc->pathName().toStdString(), id);

    // The open window takes later requests for the same mailing, suffix and all.
    EXPECT_EQ(app->OpenDocumentFile(QString::fromStdString(id + ":4")), doc);
    EXPECT_EQ(letters->current, 3);
    // A number of 25 digits fits no 64-bit integer. It must neither wrap round to some letter nor
    // keep the window from being found: the selection stays at index 3.
    EXPECT_EQ(app->OpenDocumentFile(QString::fromStdString(id + ":1234567890123456789012345")), doc);
    EXPECT_EQ(letters->current, 3);
    // A colon with nothing behind it selects no letter but runs the find command, recorded by the
    // handler that the test templates add.
    EXPECT_EQ(app->OpenDocumentFile(QString::fromStdString(id + ":")), doc);
    EXPECT_EQ(commandsRun(), std::vector<int>{PackCmdIds::FIND_LETTER});
    EXPECT_EQ(app->docManager().documents(app->packTemplate()).size(), 1u);
}

// The open returns null and the template has no document left, so the refusal is visible only in
// the log.
TEST_F(PackDoc, AMailingFileIsRefusedWithoutAnEmptyWindow)
{
    vltest::LogTail log;
    EXPECT_EQ(app->OpenDocumentFile(QStringLiteral("/tmp/March invoices.vlm")), nullptr);
    EXPECT_TRUE(app->docManager().documents(app->packTemplate()).empty());
    EXPECT_TRUE(log.contains("Import of mailing file /tmp/March invoices.vlm is not available"));
}

// Closes a window while its load is still unanswered. The id does not exist, so a reply that still
// reached the document would show itself as an error box.
TEST_F(PackDoc, RepliesAfterTheWindowClosedTouchNothing)
{
    const std::string id = World::inst().store(MailingSpec{});
    // Calls the application directly, because the fixture's open would wait for the very answer
    // that has to be outstanding here.
    auto* doc = dynamic_cast<CPackMFCDoc*>(app->OpenDocumentFile(QStringLiteral("NOSUCHMAILING0000002")));
    ASSERT_TRUE(doc);
    // The load goes out, then the window closes before its answer.
    QCoreApplication::sendPostedEvents(doc);
    // Makes sure that the case is real: one command is under way at the moment the window closes.
    ASSERT_EQ(doc->liveProcCount(), 1u);
    app->docManager().frameOf(*doc)->closeFrame();
    vltest::drainEvents();
    EXPECT_TRUE(app->docManager().documents(app->packTemplate()).empty());
    EXPECT_TRUE(boxes().empty()) << ::testing::PrintToString(boxes());
    (void)id;
}

// Takes the three answers to the save question in turn: Cancel and Save on the same window, then
// Discard on a newly opened one.
TEST_F(PackDoc, CloseAsksAboutChangesAndGoesOnlyOnceTheSaveIsStored)
{
    const std::string id = World::inst().store(MailingSpec{});
    CPackMFCDoc* doc = open(id);
    ASSERT_TRUE(doc && doc->job());
    // Changes the job only; the document learns of it through the onChange call that follows.
    doc->job()->setJobTitle("Invoice March v2");
    doc->onChange();
    ASSERT_TRUE(vltest::waitUntil([&] { return ownLock(World::inst().useRecords(id)); }));

    std::vector<QString> asked;
    int answer = qtmfc::IDCANCEL;
    // The answer is captured by reference, so assigning the variable later changes what the same
    // handler returns at the next close.
    doc->setSaveQuestion([&](QWidget*, const QString& caption) {
        asked.push_back(caption);
        return answer;
    });
    qtmfc::ChildFrame* frame = app->docManager().frameOf(*doc);
    // Cancel: the window stays, modified and locked.
    EXPECT_FALSE(frame->closeFrame());
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], QStringLiteral("Save Invoice March v2*"));
    EXPECT_TRUE(doc->isModified());
    EXPECT_TRUE(ownLock(World::inst().useRecords(id)));

    // Save: the window goes when the database confirmed the save.
    answer = qtmfc::IDYES;
    // The guarded pointer becomes null when the frame is destroyed, so it can be tested after the
    // window is gone, unlike the plain frame pointer.
    const QPointer<qtmfc::ChildFrame> watched(frame);
    frame->closeFrame();
    ASSERT_TRUE(vltest::waitUntil([&] { return watched.isNull(); }));
    EXPECT_EQ(World::inst().load(id)->title, "Invoice March v2");
    EXPECT_FALSE(ownLock(World::inst().useRecords(id)));

    // Discard: the lock goes and the stored mailing keeps its saved state.
    doc = open(id);
    ASSERT_TRUE(doc && doc->job());
    doc->job()->setJobTitle("Never stored");
    doc->onChange();
    ASSERT_TRUE(vltest::waitUntil([&] { return ownLock(World::inst().useRecords(id)); }));
    doc->setSaveQuestion([](QWidget*, const QString&) { return qtmfc::IDNO; });
    EXPECT_TRUE(app->docManager().frameOf(*doc)->closeFrame());
    // The release is still waited for after the window has closed: it has to reach the database
    // even without its document.
    EXPECT_TRUE(vltest::waitUntil([&] { return !ownLock(World::inst().useRecords(id)); }));
    EXPECT_EQ(World::inst().load(id)->title, "Invoice March v2");
}

// Only the program's own connection is redirected. World's clients keep the real server's port, so
// the test can still read what is stored while the window's save fails.
TEST_F(PackDoc, AFailedSaveKeepsTheChangesMarked)
{
    const std::string id = World::inst().store(MailingSpec{});
    CPackMFCDoc* doc = open(id);
    ASSERT_TRUE(doc && doc->job());
    // The database goes away under the window.
    Cfg::App gone = World::inst().app(settings);
    gone.field<Cfg::AppFieldIdxs::DB_HOST>().value.value = "127.0.0.1:9";
    Proxies::inst().setDBConnection(gone, nullptr);
    doc->job()->setJobTitle("Unsaved");
    doc->onChange();
    doc->OnFileSave();
    // The mark is cleared when the save is sent and comes back when the failure arrives, so the
    // order of these two checks matters.
    EXPECT_FALSE(doc->isModified());
    ASSERT_TRUE(vltest::waitUntil([&] { return doc->isModified(); }));
    EXPECT_EQ(doc->title(), QStringLiteral("Unsaved*"));
    ASSERT_FALSE(boxes().empty());
    // Looks at the last box and does not count them, since onChange has also asked for a lock over
    // the same dead connection.
    EXPECT_EQ(boxes().back().rfind("Failed to update Mailing metadata.\n", 0), 0u) << boxes().back();
    EXPECT_EQ(World::inst().load(id)->title, "Invoice March");

    // Closing with Save: the window waits for the save, and its failure keeps it open.
    doc->setSaveQuestion([](QWidget*, const QString&) { return qtmfc::IDYES; });
    const QPointer<qtmfc::ChildFrame> frame(app->docManager().frameOf(*doc));
    // Boxes of the first failure are already listed, so the second one is recognised by the list
    // growing beyond this size.
    const std::size_t shown = boxes().size();
    EXPECT_FALSE(frame->closeFrame());
    ASSERT_TRUE(vltest::waitUntil([&] { return boxes().size() > shown; }));
    // Lets everything outstanding finish before the checks, so that a frame closing late would be
    // noticed.
    settle();
    EXPECT_FALSE(frame.isNull());
    EXPECT_TRUE(doc->isModified());
    // Takes the mark away so that the teardown does not meet a document with unsaved changes.
    doc->setModified(false);
}

// Hands the window a job as the wizard would, first as a draft with uneven letters and then as an
// attachment. The draft is marked modified and draws the size warning, the attachment neither.
TEST_F(PackDoc, TheWizardsJobIsShownAndCheckedForLetterSizes)
{
    AppSettings strict;
    // World::app sets the loose flag for the value 1 only, so 2 gives the strict comparison that
    // the log calls "exact".
    strict.letterDeviation = 2;
    useApp(strict);
    MailingSpec spec;
    spec.status = 100;
    spec.folder = "new";
    const std::string id = World::inst().store(spec);
    CPackMFCDoc* doc = open(id);
    ASSERT_TRUE(doc && doc->job());

    // Finished: the views wait for the wizard's job.
    doc->setPendingWizardJob(true);
    doc->disableViews();
    EXPECT_FALSE(doc->views().front()->isEnabled());
    MailingSpec extracted = spec;
    extracted.status = 102;
    extracted.folder = "draft";
    // Two letters of one page and one of three: the third is what makes the sizes inconsistent.
    extracted.letterPages = {1, 1, 3};
    std::shared_ptr<CVLJob> job = makeMailing(extracted);
    // makeMailing gives the new job an id of its own; it has to carry the id of the open mailing
    // to stand for the same one.
    job->id = id;
    vltest::LogTail log;
    doc->setWizardJob(job);
    EXPECT_EQ(doc->job(), job);
    EXPECT_FALSE(doc->pendingWizardJob());
    EXPECT_TRUE(doc->views().front()->isEnabled());
    EXPECT_TRUE(doc->isModified());
    // This window has a letters list only.
    EXPECT_EQ(doc->getCurrentLetter(), nullptr);
    // The inner try checks the message and throws again, because EXPECT_THROW looks only at the
    // type and must still see the exception.
    EXPECT_THROW(
        try { doc->getDocsView(); } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Missing docs list view");
            throw;
        },
        std::runtime_error);
    EXPECT_THROW(doc->getPageView(), std::runtime_error);
    EXPECT_EQ(doc->title(), QStringLiteral("Invoice March*"));
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].rfind("Warning\n\nVellomar Lettrove has detected inconsistent letter sizes.", 0), 0u);
    EXPECT_TRUE(log.contains("Showing \"exact\" letter deviation warning for " + id + " \"Invoice March\""));

    // An attachment from the wizard is not marked modified.
    doc->setPendingWizardJob(true);
    // Copied from the draft with its uneven letters, so the unchanged box count below shows that
    // attachments draw no size warning.
    MailingSpec attachment = extracted;
    attachment.status = 101;
    attachment.folder = "attach";
    std::shared_ptr<CVLJob> attach = makeMailing(attachment);
    attach->id = id;
    doc->setWizardJob(attach);
    EXPECT_FALSE(doc->isModified());
    EXPECT_EQ(boxes().size(), 1u);
}

// The update of the presets follows the save without a box, so the test waits for its log line and
// then asks the service itself for the result.
TEST_F(PackDoc, ASavedMailingUpdatesTheAutomaticPresets)
{
    AppSettings autoSave;
    autoSave.autoSavePreset = true;
    // Has to come before the save, which acts on the configuration set here.
    useApp(autoSave);
    const std::string id = World::inst().store(MailingSpec{});
    CPackMFCDoc* doc = open(id);
    ASSERT_TRUE(doc && doc->job());
    vltest::LogTail log;
    g_LogVerbose = true;
    doc->onChange();
    doc->OnFileSave();
    ASSERT_TRUE(vltest::waitUntil([&] {
        return log.contains("User presets updated. Auto presets for " + id + " \"Invoice March\" created/updated");
    })) << log.text();
    g_LogVerbose = false;

    // A request of the test's own to the service, so the check rests on what was stored there and
    // not on a copy in the document.
    auto reader = std::make_shared<Ipc::CmdWaiter<Ipc::CmdProcessorVLSvcI>>();
    // Inherited presets are left out, so a match is one kept for this node itself.
    auto get = std::make_shared<Ipc::GetPresetsCfg>(reader, Cfg::Id(NODE), Ipc::Inherited::Exclude);
    ASSERT_EQ(reader->run(Proxies::inst().vlSvcProxy(), get, std::chrono::seconds(20)), "");
    const Cfg::Presets presets(json::Value(get->part()), false);
    const auto& packs = presets.packPresets().elems;
    EXPECT_TRUE(std::any_of(packs.begin(), packs.end(),
                            [](const auto& p) { return p.value.name() == "#auto_Invoice March"; }));
}


// The title is changed in the database behind the window's back; a reload that only redrew the job
// in memory would still show the old one.
TEST_F(PackDoc, ReloadShowsWhatTheDatabaseHoldsNow)
{
    const std::string id = World::inst().store(MailingSpec{});
    CPackMFCDoc* doc = open(id);
    ASSERT_TRUE(doc && doc->job());
    // Another program stores a new title meanwhile.
    std::unique_ptr<CVLJob> changed = World::inst().load(id);
    changed->setJobTitle("Invoice March (corrected)");
    World::inst().store(*changed);
    // Holding the old job keeps its memory in use, so the new job cannot get the same address and
    // the comparison of pointers below is meaningful.
    const std::shared_ptr<CVLJob> before = doc->job();
    doc->reload();
    // The old job is dropped at once, so until the load is answered the document has none.
    EXPECT_FALSE(doc->job());
    ASSERT_TRUE(waitLoaded(*doc));
    EXPECT_NE(doc->job(), before);
    EXPECT_EQ(doc->job()->title, "Invoice March (corrected)");
    EXPECT_EQ(doc->title(), QStringLiteral("Invoice March (corrected)"));
    EXPECT_EQ(doc->pathName().toStdString(), id);
}

// The mailing's title, "Renamed by the user", matches no preset, but its first document's does.
// The reset can succeed only if it goes by the document.
TEST_F(PackDoc, AResetRebuildsTheMailingFromThePresetsOfItsFirstDocument)
{
    MailingSpec spec;
    spec.title = "Renamed by the user";
    std::unique_ptr<CVLJob> made = makeMailing(spec);
    // The first letters document's title is what the presets are matched against.
    made->doc(0)->title = "Invoice March.pdf";
    const std::string id = World::inst().store(*made);
    CPackMFCDoc* doc = open(id);
    ASSERT_TRUE(doc && doc->job());
    // Without this the later check for default letters would prove nothing, as they might have
    // been there from the start.
    ASSERT_FALSE(doc->job()->hasDefaultLetters());

    bool done = false;
    // The callback writes to a local variable by reference, so the procedure must have ended
    // before the test does.
    auto reset = std::make_shared<CPackMFCDoc::ResetPackProc>(true, doc, doc->job(), [&] { done = true; });
    reset->start(reset);
    // Gives up the test's own reference; from here the procedure has to keep itself alive until
    // its replies are in.
    reset.reset();
    ASSERT_TRUE(vltest::waitUntil([&] { return done; })) << ::testing::PrintToString(boxes());
    EXPECT_EQ(doc->job()->status, 100);
    EXPECT_TRUE(doc->job()->hasDefaultLetters());
    EXPECT_TRUE(doc->job()->packPreset.duplex());

    // A title no preset takes: the reset's box, nothing done, the program running.
    doc->job()->doc(0)->title = "Letter.pdf";
    done = false;
    auto failing = std::make_shared<CPackMFCDoc::ResetPackProc>(true, doc, doc->job(), [&] { done = true; });
    failing->start(failing);
    failing.reset();
    ASSERT_TRUE(vltest::waitUntil([&] { return !boxes().empty(); }));
    EXPECT_EQ(boxes().back().rfind("Mailing reset failed.\n", 0), 0u) << boxes().back();
    // Gives a callback that should not come the time to run, so that the check of done is not
    // merely too early.
    settle();
    EXPECT_FALSE(done);
    EXPECT_NE(app->exitCode(), 3);
}

} // namespace
} // namespace packtest
