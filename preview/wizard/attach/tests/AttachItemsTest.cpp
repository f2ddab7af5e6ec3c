// The attachments list's rules without a widget: the job's attachments before the other
// records, ordered by preferred position with the unpositioned after them, placeholders
// for attachments the database lost, ticks and sorting.
#include "outside/libVLMeta/model/CVLDocument.h"
#include "outside/libVLMeta/model/CVLJob.h"
#include "preview/wizard/attach/AttachItems.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr std::int32_t NONE = CVLDocument::POS_NOT_SET;

Ipc::PackInfo record(const std::string& id, std::int64_t time)
{
    return Ipc::PackInfo(id, attachitems::ATTACHMENT_STATUS, "attach", "Listed " + id, time);
}

// Reduces the rows to their ids, so a whole order can be compared in one expectation.
std::vector<std::string> ids(const std::vector<AttachItem>& items)
{
    std::vector<std::string> out;
    for (const AttachItem& item : items)
        out.push_back(item.record.id);
    return out;
}

// Each case builds a job and a listing, merges them and checks both the order of the rows and
// which of them carry an attachment.
TEST(AttachItems, JobAttachmentsComeFirstByPositionThenTheRestInRecordOrder)
{
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::int32_t>> job;  // in job order
        std::vector<std::string> listed;
        std::vector<std::string> rows;
    };
    // In the first case B has position 5 and A position 2, so A leads although B was added first;
    // X is not in the job and comes last. In the fourth case nothing is listed, so both rows are
    // placeholders, and -1 sorts before 3 instead of counting as unset.
    const Case cases[] = {
        {"positions win over job order", {{"B", 5}, {"A", 2}}, {"A", "B", "X"}, {"A", "B", "X"}},
        {"unpositioned after positioned, job order kept", {{"U1", NONE}, {"P", 7}, {"U2", NONE}}, {"U2", "U1", "P"},
         {"P", "U1", "U2"}},
        {"equal positions keep job order", {{"B", 1}, {"A", 1}}, {"A", "B"}, {"B", "A"}},
        {"a negative position is a position", {{"A", 3}, {"N", -1}}, {}, {"N", "A"}},
        {"nothing in the job", {}, {"Y", "X"}, {"Y", "X"}},
    };
    for (const Case& c : cases) {
        CVLJob job("letters");
        // The letters document is in the job as well, and the exact comparison of ids proves that
        // it gets no row.
        job.addLettersDoc(std::make_shared<CVLDocument>("letters.pdf"));
        for (const auto& [id, pos] : c.job) {
            auto d = std::make_shared<CVLDocument>("Own " + id);
            d->SetDocGUID(id);
            d->markAsAttachment(pos);
            job.addAttach(std::move(d));
        }
        std::vector<Ipc::PackInfo> records;
        // All records share one time, so the expected order cannot come from sorting by date.
        for (const std::string& id : c.listed)
            records.push_back(record(id, 1262304000));
        const std::vector<AttachItem> items = attachitems::merge(job, records);
        EXPECT_EQ(ids(items), c.rows) << c.name;
        for (const AttachItem& item : items) {
            const bool inJob = job.getDocument(item.record.id) != nullptr;
            EXPECT_EQ(item.attachment.has_value(), inJob) << c.name << " " << item.record.id;
        }
    }
}

TEST(AttachItems, AnAttachmentTheDatabaseLostKeepsItsOwnTitleTimeAndPosition)
{
    CVLJob job("letters");
    auto d = std::make_shared<CVLDocument>("Terms");
    d->SetDocGUID("GONE");
    d->time = 1262304000;
    d->markAsAttachment(4);
    job.addAttach(std::move(d));
    // The listing holds only X, so the row for GONE has to be built from the job's document.
    const std::vector<AttachItem> items = attachitems::merge(job, {record("X", 5)});
    ASSERT_EQ(ids(items), (std::vector<std::string>{"GONE", "X"}));
    EXPECT_EQ(items[0].record.title, "Terms");
    EXPECT_EQ(items[0].record.time, 1262304000);
    EXPECT_EQ(items[0].record.status, attachitems::ATTACHMENT_STATUS);
    EXPECT_EQ(items[0].attachment->preferredPos(), 4);
    // 1262304000 lies after FIRST_REAL_TIME and gives a date, while the 5 of record X lies before
    // it and gives an empty cell.
    EXPECT_FALSE(attachitems::text(items[0], 1).isEmpty());
    EXPECT_EQ(attachitems::text(items[1], 1), "");
}

// The tick is the presence of the optional attachment: setting it creates one with the record's id
// and no position, clearing it removes the attachment again.
TEST(AttachItems, ATickGivesAnUnpositionedAttachmentAndAClearDropsIt)
{
    AttachItem item{record("X", 1), std::nullopt};
    std::vector<AttachItem> items{item};
    EXPECT_FALSE(attachitems::anyTicked(items));
    attachitems::setTicked(items[0], true);
    ASSERT_TRUE(items[0].attachment.has_value());
    EXPECT_EQ(items[0].attachment->id(), "X");
    EXPECT_FALSE(items[0].attachment->preferredPosIsSet());
    EXPECT_TRUE(attachitems::anyTicked(items));
    attachitems::setTicked(items[0], false);
    EXPECT_FALSE(attachitems::anyTicked(items));
}

TEST(AttachItems, SortingByColumn)
{
    std::vector<AttachItem> items;
    // The id equals the title, so the orders below can be read as titles.
    for (const auto& [title, time] : std::vector<std::pair<std::string, std::int64_t>>{{"b", 2}, {"C", 3}, {"a", 1}})
        items.push_back({Ipc::PackInfo(title, 101, "attach", title, time), std::nullopt});
    struct Step {
        int column;
        bool ascending;
        std::vector<std::string> order;
    };
    // Capitals sort before small letters, hence C, a, b. Column 2 has no order of its own and
    // leaves the rows as they are: C, b, a is what the step before it produced.
    const Step steps[] = {{0, true, {"C", "a", "b"}}, {0, false, {"b", "a", "C"}}, {1, true, {"a", "b", "C"}},
                          {1, false, {"C", "b", "a"}}, {2, true, {"C", "b", "a"}}};
    // The steps sort the same vector in turn, so their sequence matters for the last one.
    for (const Step& s : steps) {
        attachitems::sort(items, s.column, s.ascending);
        EXPECT_EQ(ids(items), s.order) << s.column << s.ascending;
    }
}

} // namespace
