/*
 * Tests the rules a mailing follows over its life: which statuses the server may update, who owns
 * it, when it is ready to send, what a preset reset replaces and when delayed mailings may be
 * merged. Most tests take a mailing from the shared builders or from delayedJob, change one thing
 * and check the outcome. The app settings reach a mailing through Initialize, so that call comes
 * before the step that depends on them.
 */
#include "outside/libVLMeta/model/CVLJob.h"
#include "outside/libVLMeta/model/Ids.h"
#include "outside/libVLMeta/model/tests/JobBuilders.h"

#include <gtest/gtest.h>

#include <ctime>

using namespace vltest;

namespace {

Cfg::App appWith(const char* json)
{
    return Cfg::App(json::strToObject(std::string(json)), false);
}

// Expiry is in seconds since 1970. The reset test shows that 0 means no expiry, while 1000 has
// long passed.
Cfg::PO poWith(const std::string& code, long long expiry)
{
    json::Object obj{{"code", json::Value(code)}, {"expiry", json::Value(expiry)}};
    return Cfg::PO(obj, false);
}

// Installs the id-in-use hook for one test.
struct IdInUse {
    explicit IdInUse(std::string id)
    {
        // The hook outlives this constructor, so the lambda keeps its own copy of the id.
        vlmeta::setIdInUseHook([id] { return id; });
    }
    // Runs even when an ASSERT leaves the test early, so the id does not leak into later tests.
    ~IdInUse() { vlmeta::setIdInUseHook(nullptr); }
};

// Gives every address its own one-page section and letter. Owner, status and preset are the same
// for every job made here, so two of them can be merged until a test changes one. Callers pass
// different document ids and prefixes to keep the contents apart.
std::unique_ptr<CVLJob> delayedJob(const std::string& docId, const std::string& prefix,
                                   std::vector<std::string> addresses)
{
    auto job = std::make_unique<CVLJob>("Delayed " + docId);
    job->SetStatus(-4, "Delayed");
    job->userCfgId = "u=ann";
    job->packPreset.setName("Weekly");
    std::vector<int> sections(addresses.size(), 1);
    job->addLettersDoc(makeDoc(docId, docId, sections, prefix));
    std::vector<std::unique_ptr<CVLLetter>> letters;
    for (std::size_t i = 0; i < addresses.size(); ++i)
        letters.push_back(makeLetter({i}, addresses[i]));
    job->setLetters(std::move(letters));
    return job;
}

} // namespace

TEST(VlmetaRules, StatusServerUpdatable)
{
    // The range goes past both ends of the allowed values, -3 to 99 without 7 and 11. So -4, the
    // status of delayed mailings, is refused, and so is 100. The integer limits below catch range
    // arithmetic that would overflow.
    for (int s = -10; s <= 130; ++s) {
        const bool expected = (s >= -3 && s <= -1) || (s >= 0 && s <= 99 && s != 7 && s != 11);
        EXPECT_EQ(CVLJob::isStatusSrvUpdatable(s), expected) << s;
    }
    EXPECT_FALSE(CVLJob::isStatusSrvUpdatable(-4));
    EXPECT_FALSE(CVLJob::isStatusSrvUpdatable(INT32_MIN));
    EXPECT_FALSE(CVLJob::isStatusSrvUpdatable(INT32_MAX));
}

TEST(VlmetaRules, StatusFolderAndOwner)
{
    IdInUse hook("u=ann/o=acme");
    CVLJob job("t");
    job.userCfgId = "u=bob";
    // The last argument decides the owner: false keeps u=bob, true takes the id supplied by the
    // hook.
    job.setStatusFolderCfgId(-2, "upload", false);
    EXPECT_EQ(job.status, -2);
    EXPECT_EQ(job.folder, "upload");
    EXPECT_EQ(job.userCfgId, "u=bob");
    job.setStatusFolderCfgId(100, "new", true);
    EXPECT_EQ(job.userCfgId, "u=ann/o=acme");
    job.resetCreatorCfgId();
    EXPECT_EQ(job.creatorCfgId, "u=ann/o=acme");
    EXPECT_FALSE(job.isAttachOrLtrhd());
    // Folder or status is enough alone: here the folder is letterhead with status 100, and below
    // the status is 101 with folder draft.
    job.SetFolder("letterhead");
    EXPECT_TRUE(job.isAttachOrLtrhd());
    job.SetFolder("draft");
    job.SetStatus(101, "");
    EXPECT_TRUE(job.isAttachOrLtrhd());
}

TEST(VlmetaRules, ValidateTexts)
{
    struct Case {
        const char* name;
        std::function<void(CVLJob&)> change;
        std::string expected;
    };
    // An empty text means ready to send. Messages count letters from 1 while the code counts from
    // 0, so emptying section 1 is reported as letter 2 and clearing letter(2) as letter 3.
    const std::vector<Case> cases{
        {"ready", [](CVLJob&) {}, ""},
        {"no letters", [](CVLJob& j) { j.setLetters({}); }, "Mailing has no letters."},
        {"letter without pages",
         [](CVLJob& j) {
             // Later pages move down after each removal, so index 0 is removed until none is left.
             while (!j.doc(0)->sect(1)->pages.empty())
                 j.doc(0)->sect(1)->removePage(0);
         },
         "Letter 2 has no pages."},
        {"no recipient", [](CVLJob& j) { j.letter(2)->fields.clear(); }, "Letter 3: no recipient address to send to."},
        {"invalid field", [](CVLJob& j) { j.letter(0)->fields.begin()->second.setInvalid(); },
         "Letter 1: Field name: \"Postal\""},
        {"too many sheets",
         [](CVLJob& j) {
             j.Initialize(appWith(R"({"max_letter_sheets":1})"));
         },
         "Letter 2 has 3 sheets; at most 1 are allowed."},
        {"colour model", [](CVLJob& j) { j.packPreset.setColourMode(static_cast<Cfg::PackColorModel>(9)); },
         "Invalid colour model."},
        {"empty attachment", [](CVLJob& j) { j.addAttach(std::make_shared<CVLDocument>("Blank")); },
         "Attachment \"Blank\" has no pages."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto job = extracted3Letters();
        // With duplex off, the three pages of letter 2 take three sheets, as the "too many sheets"
        // case expects.
        job->packPreset.setDuplex(false);
        c.change(*job);
        EXPECT_EQ(job->validate(), c.expected);
    }
}

TEST(VlmetaRules, ResetTakesPresetValues)
{
    auto job = withAttachmentsAndLetterheads();
    job->Initialize(appWith(R"({"priority_delivery":1})"));
    Cfg::PackPreset pack;
    pack.setName("Colour");
    pack.setTitle("Preset title");
    pack.setColourMode(Cfg::PACK_COLOR_FULL);
    pack.setNoGroup(true);
    pack.setPriorityDelivery(false);
    Cfg::ExtractPreset extr;
    extr.setName("Doc preset");
    const Cfg::Reg reg("reg@example.org");

    // Replaces settings only: title, e-mail, purchase order, priority, grouping and colour come
    // from the arguments, and the two letters survive. The e-mail is the registered one because
    // the preset has no override yet.
    job->resetVaulesFromDefaults(extr, pack, reg, poWith("PO-1", 0));
    EXPECT_EQ(job->title, "Preset title");
    EXPECT_EQ(job->opts.userEmail, "reg@example.org");
    EXPECT_EQ(job->opts.poCode, "PO-1");
    // Priority depends on preset and app together. The app's 1 with the preset switch off gives 2;
    // with the switch on, 4 gives 4 and 2 gives 1.
    EXPECT_EQ(job->opts.priority, 2);
    EXPECT_TRUE(job->opts.noGroup);
    EXPECT_EQ(job->extractPreset().name(), "Doc preset");
    EXPECT_TRUE(job->doc(0)->sect(0)->pages[1]->colour);
    EXPECT_EQ(job->getLetterCount(), 2u) << "letters stay";

    pack.setUserEmailOverride("custom@example.org");
    pack.setPriorityDelivery(true);
    job->Initialize(appWith(R"({"priority_delivery":4})"));
    // Goes further than the call above: it also puts status and folder back to 100 and new, drops
    // attachments and letterheads and leaves one default letter over the remaining document.
    job->reset(extr, pack, reg, poWith("PO-OLD", 1000));
    EXPECT_EQ(job->opts.userEmail, "custom@example.org");
    EXPECT_EQ(job->opts.poCode, "") << "expired purchase order";
    EXPECT_EQ(job->opts.priority, 4);
    EXPECT_EQ(job->status, 100);
    EXPECT_EQ(job->folder, "new");
    EXPECT_TRUE(job->hasDefaultLetters());
    EXPECT_EQ(job->getLetterCount(), 1u);
    EXPECT_FALSE(job->hasAttachments());
    EXPECT_FALSE(job->hasLetterheads());
    EXPECT_EQ(job->docCount(), 1u);
    EXPECT_FALSE(job->doc(0)->sect(0)->pages[0]->letterhead.has_value());

    job->Initialize(appWith(R"({"priority_delivery":2})"));
    // An hour ahead of now, so the order cannot expire while the test runs.
    job->resetVaulesFromDefaults(extr, pack, reg, poWith("PO-2", std::time(nullptr) + 3600));
    EXPECT_EQ(job->opts.priority, 1);
    EXPECT_EQ(job->opts.poCode, "PO-2");
}

TEST(VlmetaRules, CompatibleWith)
{
    struct Case {
        const char* name;
        std::function<void(CVLJob&)> change;
        bool expected;
    };
    // The two jobs already differ in title, document and address, and "same" still expects a
    // match, so those do not count. Preset settings do, but the preset's name does not.
    const std::vector<Case> cases{
        {"same", [](CVLJob&) {}, true},
        {"other owner", [](CVLJob& j) { j.userCfgId = "u=bob"; }, false},
        {"other preset setting", [](CVLJob& j) { j.packPreset.setDuplex(true); }, false},
        {"other preset name only", [](CVLJob& j) { j.packPreset.setName("Renamed"); }, true},
        {"other purchase order", [](CVLJob& j) { j.opts.poCode = "PO-9"; }, false},
        {"other e-mail", [](CVLJob& j) { j.opts.userEmail = "x@example.org"; }, false},
        {"other priority", [](CVLJob& j) { j.opts.priority = 1; }, false},
        {"other no-group", [](CVLJob& j) { j.opts.noGroup = true; }, false},
        {"other document preset, not compared", [](CVLJob& j) { j.extractPreset().setName("Other"); }, true},
        {"attachment", [](CVLJob& j) { j.SetStatus(101, ""); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto a = delayedJob("DA", "DDT32", {"A"});
        auto b = delayedJob("DB", "DDT33", {"B"});
        c.change(*b);
        EXPECT_EQ(a->compatibleWith(*b), c.expected);
    }

    auto a = delayedJob("DA", "DDT32", {"A"});
    Cfg::DelayInfo delay;
    delay.setConsolidateUseExtrPreset(true);
    // Both mailings get the delay info, because a differing preset setting would itself make them
    // incompatible.
    a->packPreset.setDelayInfo(delay);
    auto b = delayedJob("DB", "DDT33", {"B"});
    b->packPreset.setDelayInfo(delay);
    EXPECT_TRUE(a->compatibleWith(*b));
    b->extractPreset().setName("Other");
    EXPECT_FALSE(a->compatibleWith(*b)) << "document presets compared when asked";
    // The name is put back first, so the second refusal comes from the skip setting.
    b->extractPreset().setName("");
    b->extractPreset().setSkipFirstPage(true);
    EXPECT_FALSE(a->compatibleWith(*b));
}

TEST(VlmetaRules, MergeThreeDelayedJobs)
{
    auto a = delayedJob("DA", "DDT32", {"Ann\n1 High St", "Bob\n2 Low Rd"});
    auto b = delayedJob("DB", "DDT33", {"Cat\n3 Mid Ave"});
    auto c = delayedJob("DC", "DDT34", {"Ann\n1 High St"});
    c->addAttach(makeDoc("ATT", "Terms", {1}, "DDT35"));

    // Cloned before anything is merged, since mergeWith changes the mailing it is called on. With
    // noGroup on, 2 + 1 + 1 letters stay four, and the documents are DA, DB, DC and ATT.
    auto separate = a->Clone();
    separate->opts.noGroup = true;
    EXPECT_TRUE(separate->mergeWith(*b));
    EXPECT_TRUE(separate->mergeWith(*c));
    const std::string beforeRepeat = asText(separate->serialize());
    // Repeating a merge must be harmless: it returns false and leaves the serialized bytes as they
    // were.
    EXPECT_FALSE(separate->mergeWith(*c)) << "nothing new the second time";
    EXPECT_EQ(asText(separate->serialize()), beforeRepeat);
    EXPECT_EQ(separate->getLetterCount(), 4u);
    EXPECT_EQ(separate->docCount(), 4u);

    EXPECT_TRUE(a->mergeWith(*b));
    EXPECT_TRUE(a->mergeWith(*c));
    // Ann appears in both a and c, so four letters become three: Ann, Bob and Cat.
    ASSERT_EQ(a->getLetterCount(), 3u);
    const CVLLetter& ann = *a->letter(0);
    EXPECT_EQ(ann.sectionCountForType(true), 2u) << "Ann's two letters became one";
    EXPECT_EQ(ann.sectionInfos(*a)[1].docId, "DC");
    EXPECT_EQ(ann.sectionCount(), 3u) << "with the attachment";
    // Ann has two letter pages plus the attachment, Bob and Cat one page each plus the attachment,
    // 7 in total. The attachment came with c alone but now goes to all three.
    EXPECT_EQ(a->totalPageCount(false, false), 3u + 2u + 2u) << "the attachment goes with every letter";
    // Documents keep their ids: no page data is copied by consolidation.
    EXPECT_NE(a->getDocument("DB"), nullptr);
    EXPECT_NE(a->getDocument("DC"), nullptr);
    const CVLJob back(a->serialize(), nullptr, false);
    EXPECT_EQ(back.getLetterCount(), 3u);
    // Reading the merged mailing back and writing it again must give the same bytes, so the new
    // section references survive storage.
    EXPECT_EQ(asText(back.serialize()), asText(a->serialize()));

    EXPECT_EQ(b->getLetterCount(), 1u) << "the other mailing is not changed";
    EXPECT_EQ(b->docCount(), 1u);
}
