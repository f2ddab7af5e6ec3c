/*
 * Tests changes to the documents of a mailing: ordering and removing attachments, laying
 * letterheads over pages, deleting letters and sections, changing ids, cloning and finding pages
 * by name. Each test builds a small mailing, changes it through the job or a letter, and checks
 * the links that must stay consistent, such as section indexes and page overlays. Several steps
 * build on the state left by the step before, so their order within a test matters.
 */
#include "outside/libVLMeta/model/CVLJob.h"
#include "outside/libVLMeta/model/tests/JobBuilders.h"

#include <gtest/gtest.h>

#include <climits>

using namespace vltest;

namespace {

std::vector<std::string> titlesOf(const CVLJob& job, const CVLLetter& l)
{
    std::vector<std::string> titles;
    for (const auto& inf : l.sectionInfos(job))
        titles.push_back(inf.GetTITLE());
    return titles;
}

// Gives "document id:page name" of the letterhead on a page, or "-" when there is none, so one
// string comparison covers both cases.
std::string overlayOf(const CVLPage& page)
{
    return page.letterhead ? page.letterhead->docId + ":" + page.letterhead->page : "-";
}

} // namespace

TEST(VlmetaDocuments, AttachmentOrderAndMoves)
{
    auto job = captureFresh();
    job->addAttach(makeDoc("A1", "First", {1}, "DDT33"));
    auto front = makeDoc("A2", "Front", {1}, "DDT34");
    front->markAsAttachment(0);
    job->addAttach(front);
    auto far = makeDoc("A3", "Far", {1}, "DDT35");
    // Position 99 lies past the end and simply means last.
    far->markAsAttachment(99);
    job->addAttach(far);
    // "*" stands for the letter's own sections, which take part in the order like an attachment.
    EXPECT_EQ(job->docOrder(), (std::vector<std::string>{"A2", "*", "A1", "A3"}));
    EXPECT_EQ(titlesOf(*job, *job->letter(0)), (std::vector<std::string>{"Front", "Invoices March.pdf", "First", "Far"}));

    job->moveDocSections(kJobId, INT_MAX); // the letters document id moves the letter's own sections
    EXPECT_EQ(job->docOrder(), (std::vector<std::string>{"A2", "A1", "A3", "*"}));
    // Moves are relative and stop at either end, so INT_MIN brings a document to the front and
    // INT_MAX to the back.
    job->moveDocSections("A3", INT_MIN);
    EXPECT_EQ(job->docOrder(), (std::vector<std::string>{"A3", "A2", "A1", "*"}));
    job->moveDocSections("A2", 1);
    // A3 is already first, so moving it by -5 changes nothing; only A2 and A1 have swapped places.
    job->moveDocSections("A3", -5);
    EXPECT_EQ(job->docOrder(), (std::vector<std::string>{"A3", "A1", "A2", "*"}));
    // Unlike moveDocSections, this takes an absolute place: 0 puts A2 in front wherever it was.
    job->repositionAttach("A2", 0);
    EXPECT_EQ(job->docOrder(), (std::vector<std::string>{"A2", "A3", "A1", "*"}));

    job->fixAttsLtrhds(); // back to preferred positions: A2 at 0, A3 at 99 (the end), then unset ones
    EXPECT_EQ(job->docOrder(), (std::vector<std::string>{"A2", "*", "A3", "A1"}));

    job->removeAttachment("A3");
    EXPECT_EQ(job->docOrder(), (std::vector<std::string>{"A2", "*", "A1"}));
    EXPECT_EQ(job->attachments().size(), 2u);
    EXPECT_EQ(job->getDocument("A3"), nullptr);
    EXPECT_EQ(job->totalPageCount(false, false), 4u + 2u);
}

TEST(VlmetaDocuments, LetterheadsOverLettersAndAttachments)
{
    auto job = extracted3Letters();
    // Section 0 keeps its extra page and section 1 has none, so the letterhead starts at pages[1]
    // in the first and at pages[0] in the second.
    job->doc(0)->getSection(1)->firstPageExtra = false;
    job->addAttach(makeDoc("ATT", "Terms", {3}, "DDT33"));
    Cfg::LetterheadInf inf("LH", false, false, false, false, true);
    job->addLetterhead(inf, makeDoc("LH", "Letterhead", {2}, "DDT35"));
    job->applyLetterheads();
    const CVLDocument& letters = *job->doc(0);
    EXPECT_EQ(overlayOf(*letters.sect(0)->pages[0]), "-") << "extra page";
    EXPECT_EQ(overlayOf(*letters.sect(0)->pages[1]), "LH:DDT350001.TDD");
    EXPECT_EQ(overlayOf(*letters.sect(1)->pages[1]), "LH:DDT350002.TDD");
    EXPECT_EQ(overlayOf(*letters.sect(1)->pages[2]), "-") << "past the letterhead's end";
    EXPECT_TRUE(letters.sect(1)->pages[0]->letterhead->onTop);
    EXPECT_EQ(overlayOf(*job->getDocument("ATT")->sect(0)->pages[2]), "-");

    // The letterhead has 2 pages and the attachment 3. Repeating the last page now covers the
    // third one, which was bare before.
    inf.setRepeatLastPage(true);
    inf.setSkipLetters(true);
    EXPECT_TRUE(job->updateLetterhead(inf));
    // The return value tells whether anything changed, so the same settings a second time give
    // false.
    EXPECT_FALSE(job->updateLetterhead(inf));
    job->applyLetterheads();
    // applyLetterheads also takes away overlays that no longer apply, here those on the letters.
    EXPECT_EQ(overlayOf(*letters.sect(1)->pages[1]), "-");
    EXPECT_EQ(overlayOf(*job->getDocument("ATT")->sect(0)->pages[2]), "LH:DDT350002.TDD");

    inf.setSkipLetters(false);
    // Once the list names attachments, only those get the letterhead; "OTHER" therefore leaves ATT
    // bare.
    inf.whichAttachments() = {"OTHER"};
    job->updateLetterhead(inf);
    job->applyLetterheads();
    EXPECT_EQ(overlayOf(*job->getDocument("ATT")->sect(0)->pages[0]), "-");

    // No applyLetterheads call follows, so removing the letterhead must clear the overlays by
    // itself.
    job->removeLetterhead("LH");
    EXPECT_FALSE(job->hasLetterheads());
    EXPECT_FALSE(job->hasLetterheadDoc("LH"));
    EXPECT_EQ(overlayOf(*letters.sect(1)->pages[1]), "-");
}

TEST(VlmetaDocuments, FirstGroupedOnlyLetterhead)
{
    auto job = grouped(); // letter 0: sections 0 and 2
    job->addLetterhead(Cfg::LetterheadInf("LH", false, false, false, true, false), makeDoc("LH", "L", {1}, "DDT35"));
    job->applyLetterheads();
    EXPECT_EQ(overlayOf(*job->doc(0)->sect(0)->pages[0]), "LH:DDT350001.TDD");
    // Section 2 is the second section of letter 0 and stays bare, while section 1 gets the
    // letterhead as the first section of letter 1.
    EXPECT_EQ(overlayOf(*job->doc(0)->sect(2)->pages[0]), "-");
    EXPECT_EQ(overlayOf(*job->doc(0)->sect(1)->pages[0]), "LH:DDT350001.TDD");

    // A letterhead whose document is gone is dropped by fixAttsLtrhds.
    job->addLetterhead(Cfg::LetterheadInf("NODOC", false, false, false, false, false), nullptr);
    EXPECT_EQ(job->letterheads().size(), 2u);
    job->fixAttsLtrhds();
    EXPECT_EQ(job->letterheads().size(), 1u);
}

TEST(VlmetaDocuments, DeleteLetterAndSection)
{
    auto job = grouped(); // letters: {0, 2} Ann, {1} Bob; sections of 1, 2, 1 pages
    job->addAttach(makeDoc("ATT", "Terms", {1}, "DDT33"));
    CVLLetter& ann = *job->letter(0);
    ASSERT_EQ(ann.sectionCount(), 3u);
    // Index 2 counts across the whole letter: its own sections are 0 and 1, and the attachment
    // follows them.
    EXPECT_FALSE(ann.deleteSection(2, *job)) << "an attachment is removed through the job";
    EXPECT_TRUE(ann.deleteSection(0, *job));
    EXPECT_FALSE(ann.deleteSection(0, *job)) << "the last letter section stays";
    ASSERT_EQ(job->doc(0)->sectionCount(), 2u);
    // The pairs hold document index and section index. With section 0 gone, the later ones move
    // down: Ann's 2 becomes 1 and Bob's 1 becomes 0.
    EXPECT_EQ(ann.letterSections, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 1}}));
    EXPECT_EQ(job->letter(1)->letterSections, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 0}}));
    EXPECT_EQ(job->doc(0)->sect(1)->pages[0]->name(), "DDT320004.TDD");

    // Deleting Bob's letter also drops the section that only he used, so Ann's index moves down
    // again, from 1 to 0.
    job->deleteLetter(1);
    EXPECT_EQ(job->getLetterCount(), 1u);
    EXPECT_EQ(job->doc(0)->sectionCount(), 1u);
    EXPECT_EQ(job->letter(0)->letterSections, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 0}}));
    const CVLJob back(job->serialize(), nullptr, false);
    // One letter page and one attachment page remain, and the renumbered indexes must survive
    // being written and read.
    EXPECT_EQ(back.totalPageCount(false, false), 2u);
}

TEST(VlmetaDocuments, IdsOfMailingAndDocuments)
{
    CVLJob job("T");
    EXPECT_EQ(job.id.size(), 20u);
    auto d = makeDoc("", "d", {1});
    job.addLettersDoc(d);
    EXPECT_EQ(d->id, job.id) << "a new letters document is stored under the mailing id";
    const std::string first = job.id;

    // An empty title keeps the old one and puts the prefix "T_" before the 20 characters, which
    // makes 22; a new title gives a plain id again.
    job.ChangeGUID("");
    EXPECT_EQ(job.id.substr(0, 2), "T_");
    EXPECT_EQ(job.id.size(), 22u);
    EXPECT_EQ(job.title, "T");
    job.ChangeGUID("Renamed copy");
    EXPECT_EQ(job.id.size(), 20u);
    EXPECT_NE(job.id, first);
    EXPECT_EQ(job.title, "Renamed copy");
    EXPECT_EQ(job.doc(0)->id, first) << "documents keep their page data's id";

    job.changeDocIdToPackId();
    EXPECT_EQ(job.doc(0)->id, job.id);
    // Passing nullptr starts the walk over the letters documents, and nullptr comes back at its
    // end.
    EXPECT_EQ(job.nextLttrDoc(nullptr), job.doc(0));
    EXPECT_EQ(job.nextLttrDoc(job.doc(0)), nullptr);
}

TEST(VlmetaDocuments, CloneIsIndependent)
{
    auto job = withAttachmentsAndLetterheads();
    job->doc(0)->sect(0)->pages[0]->setData(asBuffer("page bytes"));
    const std::string before = asText(job->serialize());
    auto copy = job->Clone();
    EXPECT_EQ(asText(copy->serialize()), before);
    EXPECT_EQ(asText(copy->doc(0)->sect(0)->pages[0]->data()), "page bytes");

    // Each of these changes touches a different part of the copy, so any part still shared with
    // the original would alter its serialized text.
    copy->ChangeGUID("");
    copy->doc(0)->sect(0)->pages[0]->colour = true;
    copy->letter(0)->fields.clear();
    copy->removeAttachment("ATTTERMS");
    copy->packPreset.jObjAdditional()["x"] = 1;
    copy->deleteLetter(1);
    EXPECT_EQ(asText(job->serialize()), before);
    // A letter points back to its job; in the copy it must point to the copy, not to the original.
    EXPECT_EQ(copy->letter(0)->job, copy.get());
}

TEST(VlmetaDocuments, PageByNameFindsSharedPages)
{
    auto job = attachmentMailing();
    CVLDocument& d = *job->doc(0);
    EXPECT_EQ(d.pageByName("DDT320001.TDD"), d.sect(0)->pages[0]);
    auto deleted = d.pageByName("DDT320002.TDD");
    ASSERT_NE(deleted, nullptr);
    // A second lookup must return the same page object, not a new one for each call.
    EXPECT_EQ(d.pageByName("DDT320002.TDD"), deleted);
    EXPECT_EQ(d.pageByName("DDT329999.TDD"), nullptr);
}
