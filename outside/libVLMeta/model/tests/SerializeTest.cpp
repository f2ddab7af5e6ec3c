/*
 * Checks that a mailing survives the trip from model to stored bytes and back, and that unusable
 * input is refused. Mailings come from the builders or from fixture files. CVLJob::serialize
 * writes them, and the CVLJob constructor reads them, plain or packed, optionally together with a
 * database record. The fixture test compares bytes, so a change in how serialize writes a mailing
 * shows up there even when the reader still accepts it. The later tests cover what a record
 * overrides, how sheets and impressions are counted, and the size of a large mailing.
 */
#include "outside/libVLMeta/model/CVLJob.h"
#include "outside/libVLMeta/model/tests/JobBuilders.h"

#include "servicelib/container/PageSaverI.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

using namespace vltest;

namespace {

// The constructor does the reading, so a refusal leaves here as an exception and the caller gets
// no job. With the defaults no database record takes part; keep decides whether the use records of
// rec end up in the job.
std::unique_ptr<CVLJob> parse(const std::string& text, const Ipc::PackInfo* rec = nullptr, bool keep = false)
{
    return std::make_unique<CVLJob>(asBuffer(text), rec, keep);
}

} // namespace

// Each fixture is read and written back to the very same bytes, and the mailing built
// through the model's calls writes exactly the fixture. VL_VLMETA_WRITE_FIXTURES=1
// rewrites the files from the builders after a deliberate format change.
TEST(VlmetaSerialize, FixturesRoundTripByteForByte)
{
    // Only the presence of the variable counts: setting it to 0 still rewrites the fixtures.
    const bool rewrite = std::getenv("VL_VLMETA_WRITE_FIXTURES") != nullptr;
    for (const Fixture& fixture : fixtures()) {
        SCOPED_TRACE(fixture.file);
        const std::string built = asText(fixture.build()->serialize());
        if (rewrite)
            std::ofstream(fixturePath(fixture.file), std::ios::binary) << built;
        // The temporary stream above is closed at the end of its statement, so a fixture just
        // rewritten can be read back here. In a rewriting run this compares the new bytes with
        // themselves; only a run without the variable tests the format.
        const std::string stored = readFile(fixturePath(fixture.file));
        EXPECT_EQ(built, stored);
        EXPECT_EQ(asText(parse(stored)->serialize()), stored);
    }
}

TEST(VlmetaSerialize, ReadsTezWrappedMetadata)
{
    const std::string stored = readFile(fixturePath("extracted-3-letters.json"));
    const SharedMemBuffer packed = PageSaverI::zipDbData(stored.data(), stored.size());
    // Makes sure the input really is in the packed form; otherwise the constructor would be tested
    // on plain JSON again.
    ASSERT_EQ(std::string(reinterpret_cast<const char*>(packed.data()), 3), "TEZ");
    const CVLJob job(packed, nullptr, false);
    EXPECT_EQ(asText(job.serialize()), stored);
    EXPECT_EQ(job.getLetterCount(), 3u);
}

TEST(VlmetaSerialize, ParsedMailingKeepsStructure)
{
    auto job = parse(readFile(fixturePath("attachments-letterheads.json")));
    EXPECT_EQ(job->id, kJobId);
    ASSERT_EQ(job->docCount(), 4u);
    EXPECT_EQ(job->docOrder(), (std::vector<std::string>{"ATTTERMS", "*", "ATTPRICES"}));
    ASSERT_EQ(job->attachments().size(), 2u);
    EXPECT_EQ(job->attachments()[0]->id, "ATTTERMS");
    EXPECT_EQ(job->attachments()[0]->additional.asObjectSafe()["doc_name"].asStringSafe(), "terms.pdf");
    ASSERT_TRUE(job->hasLetterheadDoc("LHMAIN"));
    const CVLPage& first = *job->doc(0)->sect(0)->pages[0];
    ASSERT_TRUE(first.letterhead.has_value());
    EXPECT_EQ(first.letterhead->docId, "LHMAIN");
    EXPECT_EQ(job->letter(1)->fields.begin()->second.strVal(), "Bob Jones\n2 Low Rd");
}

// keyInText is a part of the expected exception message, so a case passes only when it is refused
// for its own reason and not for some other flaw in the text.
struct BadInput {
    const char* name;
    std::string text;
    const char* keyInText;
};

// Every refusal names what is wrong; none crashes or leaves a job behind.
TEST(VlmetaSerialize, RefusesBadMetadata)
{
    const std::string page = R"({"n":"DDT320001.TDD"})";
    auto doc = [&](const std::string& id, const std::string& pages) {
        return R"({"id":")" + id + R"(","sections":[{"pages":[)" + pages + "]}]}";
    };
    // extra is pasted in behind the docs array and has to bring its own leading comma.
    auto job = [&](const std::string& id, const std::string& docs, const std::string& extra = "") {
        return R"({"fmt":1,"id":")" + id + R"(","status":100,"pack_preset":{},"docs":[)" + docs + "]" + extra + "}";
    };
    // One document with 1,000,000 pages, ten times the 100000 the refusal must mention. The
    // closing brackets end pages, section, sections, document, docs and job in that order.
    std::string million = R"({"fmt":1,"id":"A","docs":[{"id":"A","sections":[{"pages":[)";
    for (int i = 0; i < 1000000; ++i)
        million += (i ? ",{\"n\":\"p\"}" : "{\"n\":\"p\"}");
    million += "]}]}]}";
    // A pair in secs is document index, then section index, both from zero. With the single
    // document D and its single section only [0,0] exists, so [0,1] misses the section and [3,0]
    // the document. Each case should have one flaw only, or the message may name the other one.
    const std::vector<BadInput> cases{
        {"not JSON", "this is not json", "Deserialization"},
        {"empty", "", "no data"},
        {"newer format", R"({"fmt":2,"id":"A","docs":[]})", "version 2"},
        {"no format", R"({"id":"A","docs":[]})", "\"fmt\""},
        {"docs not an array", R"({"fmt":1,"id":"A","docs":{}})", "\"docs\""},
        {"id not a string", R"({"fmt":1,"id":7,"docs":[]})", "\"id\""},
        {"id with parent step", job("../x", ""), "\"id\""},
        {"id with separator", job("a/b", ""), "\"id\""},
        {"id of 300 characters", job(std::string(300, 'a'), ""), "\"id\""},
        {"document id with separator", job("A", doc("a/b", page)), "\"id\""},
        {"page name with separator", job("A", doc("D", R"({"n":"x/DDT320001.TDD"})")), "\"n\""},
        {"page name missing", job("A", doc("D", R"({"c":true})")), "\"n\""},
        {"pages not an array", job("A", R"({"id":"D","sections":[{"pages":3}]})"), "\"pages\""},
        {"duplicate document ids", job("A", doc("D", page) + "," + doc("D", page)), "duplicate document id"},
        {"section index out of range", job("A", doc("D", page), R"(,"letters":[{"secs":[[0,1]]}])"), "\"secs\""},
        {"document index out of range", job("A", doc("D", page), R"(,"letters":[{"secs":[[3,0]]}])"), "\"secs\""},
        {"section in two letters", job("A", doc("D", page), R"(,"letters":[{"secs":[[0,0]]},{"secs":[[0,0]]}])"),
         "two letters"},
        {"doc order names a stranger", job("A", doc("D", page), R"(,"doc_order":["*","ZZ"])"), "\"doc_order\""},
        {"a million pages", million, "100000"},
    };
    for (const BadInput& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            parse(c.text);
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            // Another exception type is not caught here and fails the test, so refusals have to
            // stay std::runtime_error.
            EXPECT_NE(std::string(e.what()).find(c.keyInText), std::string::npos) << e.what();
        }
    }
}

TEST(VlmetaSerialize, RefusesTruncatedPackedMetadata)
{
    const std::string stored = readFile(fixturePath("grouped.json"));
    const SharedMemBuffer packed = PageSaverI::zipDbData(stored.data(), stored.size());
    // Cuts down to the bare three-byte tag, to eleven bytes, to half, and to all but the last
    // byte: even one missing byte must be noticed.
    for (std::uint64_t cut : {std::uint64_t(3), std::uint64_t(11), packed.size() / 2, packed.size() - 1}) {
        SCOPED_TRACE(cut);
        SharedMemBuffer truncated = SharedMemBuffer::copyOf(packed.data(), cut);
        EXPECT_THROW(CVLJob(truncated, nullptr, false), std::runtime_error);
    }
}

// The database record decides the summary values; its unchanged markers leave the
// metadata's values alone.
TEST(VlmetaSerialize, RecordWinsOverMetadata)
{
    auto meta = captureFresh();
    meta->SetFolder("upload");
    meta->SetStatus(-4, "Delayed");
    meta->title = "A";
    meta->submitTime = 1700000500;
    const std::string text = asText(meta->serialize());

    Ipc::UseInfos users{Ipc::UseInfo(Ipc::UseInfo::OPEN_PROCESSING, "pc7", "ann", 4711, 1700000000)};
    Ipc::PackInfo rec(kJobId, "draft", 102, 1, 2, 3, 1700000999, 1700001000, 1700002000, "B", "Back to draft", users,
                      "u=bob/o=acme");
    // Folder, status, title, texts and times all differ between text and rec, so each expectation
    // below shows which side won.
    auto job = parse(text, &rec, true);
    EXPECT_EQ(job->folder, "draft");
    EXPECT_EQ(job->status, 102);
    EXPECT_EQ(job->title, "B");
    EXPECT_EQ(job->statusText, "Back to draft");
    EXPECT_EQ(job->timeStamp, 1700000999);
    EXPECT_EQ(job->submitTime, 1700001000);
    EXPECT_EQ(job->receivedTime, 1700002000);
    EXPECT_EQ(job->userCfgId, "u=bob/o=acme");
    EXPECT_EQ(job->useInfos(), users);
    // The same record without keep: its use records are dropped.
    EXPECT_TRUE(parse(text, &rec, false)->useInfos().empty());

    // A key-only record: every field but the id carries the unchanged marker.
    Ipc::PackInfo keyOnly(kJobId, Ipc::PackInfoPartial::STR_INVALID, Ipc::PackInfoPartial::STR_INVALID);
    keyOnly.status = Ipc::PackInfoPartial::LONG_INVALID;
    keyOnly.time = Ipc::PackInfoPartial::TIME_INVALID;
    auto kept = parse(text, &keyOnly, true);
    EXPECT_EQ(kept->folder, "upload");
    EXPECT_EQ(kept->status, -4);
    EXPECT_EQ(kept->title, "A");
    EXPECT_EQ(kept->statusText, "Delayed");
    // Neither this time nor the user id below is set in this test; both come from the mailing
    // captureFresh built.
    EXPECT_EQ(kept->timeStamp, 1700000000);
    EXPECT_EQ(kept->submitTime, 1700000500);
    EXPECT_EQ(kept->userCfgId, "u=ann/o=acme");

    // The id in the metadata is good here, so the refusal can only come from the id in the record.
    Ipc::PackInfo badId("../x", "draft", "B");
    EXPECT_THROW(parse(text, &badId, false), std::runtime_error);
}

// Counters are (letters, sheets, impressions); use records are never part of it.
TEST(VlmetaSerialize, FullPackInfCountsAndCarriesNoUseRecords)
{
    CVLJob job("Duplex");
    job.packPreset.setDuplex(true);
    job.addLettersDoc(makeDoc("", "letters", {3, 4}));
    std::vector<std::unique_ptr<CVLLetter>> letters;
    letters.push_back(makeLetter({0}, "A"));
    letters.push_back(makeLetter({1}, "B"));
    job.setLetters(std::move(letters));
    job.addAttach(makeDoc("ATT", "Terms", {2}, "DDT33"));
    // The record's three counters are 0, so the numbers expected below cannot have been copied
    // from it.
    Ipc::PackInfo rec(job.id, "draft", 102, 0, 0, 0, 1, 2, 3, "Duplex", "", 
                      Ipc::UseInfos{Ipc::UseInfo(Ipc::UseInfo::UPLOAD_LOCK, "srv")}, "u=ann");
    const CVLJob read(job.serialize(), &rec, true);
    // Without use records in the job, the check for empty users below would prove nothing.
    ASSERT_FALSE(read.useInfos().empty());

    const auto inf = read.fullPackInf();
    EXPECT_EQ(inf->docCount, 2);
    // In duplex the letters of 3 and 4 pages take 2 sheets each, and the 2-page attachment takes 1
    // sheet for each of the two letters: 2 + 2 + 2 = 6. Impressions count printed sides: 3 + 4 + 2
    // x 2 = 11.
    EXPECT_EQ(inf->letterPageCount, 6);
    EXPECT_EQ(inf->pageCount, 11);
    EXPECT_TRUE(inf->users.empty());
    EXPECT_EQ(inf->id, job.id);
    EXPECT_EQ(inf->folder, "draft");
    EXPECT_EQ(inf->status, 102);
    EXPECT_EQ(inf->submitTime, 2);
    EXPECT_EQ(inf->receivedTime, 3);
    EXPECT_EQ(inf->cfgId, "u=ann");
    EXPECT_TRUE(inf->allValid());
}

TEST(VlmetaSerialize, LargeMailingStaysBelowTheCommandLimit)
{
    CVLJob job("Large");
    // 20,000 letters of two pages each: with the one document that makes 60,001 items, well inside
    // the limit of 100,000, so only the byte size is at stake.
    std::vector<int> sections(20000, 2);
    job.addLettersDoc(makeDoc("", "large", sections, "DDT"));
    std::vector<std::unique_ptr<CVLLetter>> letters;
    for (std::size_t i = 0; i < sections.size(); ++i) {
        auto l = makeLetter({i}, "Recipient " + std::to_string(i) + "\nStreet " + std::to_string(i));
        letters.push_back(std::move(l));
    }
    job.setLetters(std::move(letters));
    const SharedMemBuffer bytes = job.serialize();
    // 0xA00000 is 10,485,760 bytes, which leaves about 524 bytes for a letter with its section,
    // two pages and address.
    EXPECT_LT(bytes.size(), 0xA00000u);
    const CVLJob back(bytes, nullptr, false);
    EXPECT_EQ(back.getLetterCount(), 20000u);
}
