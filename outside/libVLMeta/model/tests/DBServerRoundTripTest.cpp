// A mailing stored in and read back from the real database server program: the
// metadata travels unchanged and the server's record decides the summary fields.
#include "outside/libVLMeta/model/CVLJob.h"
#include "outside/libVLMeta/model/tests/JobBuilders.h"

#include "outside/libVLDB/PackCmds.h"
#include "tests/support/dbserver/DBExchange.h"
#include "tests/support/dbserver/DBServerProcess.h"

#include <gtest/gtest.h>

using namespace vltest;

namespace {

class VlmetaDBServer : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server_.process().listening()); }

    std::string run(std::shared_ptr<Ipc::CmdI> cmd) { return exchange_->run(*proxy_, std::move(cmd)); }

    void save(const std::shared_ptr<Ipc::PackInfo>& record, const SharedMemBuffer& meta)
    {
        ASSERT_EQ(run(std::make_shared<Ipc::DB::SavePack>(exchange_, record, meta)), "") << server_.log();
    }

    // The stored record and metadata of the mailing; the key changes nothing.
    std::shared_ptr<Ipc::DB::GetPack> load(const std::string& id)
    {
        Ipc::PackInfo key(id, Ipc::PackInfoPartial::STR_INVALID, Ipc::PackInfoPartial::STR_INVALID);
        key.status = Ipc::PackInfoPartial::LONG_INVALID;
        key.time = Ipc::PackInfoPartial::TIME_INVALID;
        auto get = std::make_shared<Ipc::DB::GetPack>(exchange_, key);
        EXPECT_EQ(run(get), "") << server_.log();
        return get;
    }

    testdb::ScratchDBServer server_;
    std::unique_ptr<Ipc::SvcProxy> proxy_ = testdb::dbProxy(server_.port(), "ann");
    std::shared_ptr<testdb::DBExchange> exchange_ = std::make_shared<testdb::DBExchange>();
};

TEST_F(VlmetaDBServer, SavedMailingComesBackByteForByte)
{
    const auto job = withAttachmentsAndLetterheads();
    const SharedMemBuffer meta = job->serialize();
    const auto record = job->fullPackInf();
    save(record, meta);

    const auto get = load(job->id);
    ASSERT_TRUE(get->respOK()) << server_.log();
    EXPECT_EQ(asText(get->packData()), asText(meta));
    const Ipc::PackInfo& stored = get->inf();
    EXPECT_EQ(stored.id, job->id);
    EXPECT_EQ(stored.folder, job->folder);
    EXPECT_EQ(stored.status, job->status);
    EXPECT_EQ(stored.title, job->title);
    EXPECT_EQ(stored.docCount, record->docCount);
    EXPECT_EQ(stored.letterPageCount, record->letterPageCount);
    EXPECT_EQ(stored.pageCount, record->pageCount);

    CVLJob read(get->packData(), get->pInf().get(), false);
    EXPECT_EQ(asText(read.serialize()), asText(meta));
    EXPECT_EQ(read.getLetterCount(), job->getLetterCount());
    EXPECT_EQ(read.attachments().size(), 2u);
}

// The server changes the record after the save (a move and a rename by another
// client): the metadata stays as stored, and reading it with the record gives the
// record's folder, status and title.
TEST_F(VlmetaDBServer, RecordChangedOnTheServerWinsOverTheMetadata)
{
    const auto job = extracted3Letters();
    ASSERT_NE(job->folder, "upload");
    ASSERT_NE(job->status, -4);
    ASSERT_NE(job->title, "Renamed");
    const SharedMemBuffer meta = job->serialize();
    save(job->fullPackInf(), meta);

    auto update = std::make_shared<Ipc::DB::UpdatePackInfo>(
        exchange_, Ipc::PackInfo(job->id, -4, "upload", "Renamed", Ipc::PackInfoPartial::TIME_INVALID));
    ASSERT_EQ(run(update), "") << server_.log();
    ASSERT_TRUE(update->pInf()) << "the server knows no such mailing";

    const auto get = load(job->id);
    ASSERT_TRUE(get->respOK()) << server_.log();
    EXPECT_EQ(asText(get->packData()), asText(meta));
    EXPECT_EQ(get->inf().folder, "upload");
    EXPECT_EQ(get->inf().status, -4);
    EXPECT_EQ(get->inf().title, "Renamed");

    const CVLJob read(get->packData(), get->pInf().get(), false);
    EXPECT_EQ(read.id, job->id);
    EXPECT_EQ(read.folder, "upload");
    EXPECT_EQ(read.status, -4);
    EXPECT_EQ(read.title, "Renamed");
    EXPECT_EQ(read.getLetterCount(), 3u);
    // Without the record the stored metadata still says what the job said.
    const CVLJob bare(get->packData(), nullptr, false);
    EXPECT_EQ(bare.folder, job->folder);
    EXPECT_EQ(bare.status, job->status);
    EXPECT_EQ(bare.title, job->title);
}

// A record saved beside the metadata that differs from it (the way a client stores a
// mailing whose summary moved on) is the one the reader applies.
TEST_F(VlmetaDBServer, RecordSavedBesideTheMetadataWins)
{
    const auto job = captureFresh();
    const SharedMemBuffer meta = job->serialize();
    auto record = job->fullPackInf();
    record->folder = "upload";
    record->status = -4;
    record->title = "Waiting";
    record->statusText = "Delayed";
    save(record, meta);

    const auto get = load(job->id);
    ASSERT_TRUE(get->respOK()) << server_.log();
    EXPECT_EQ(asText(get->packData()), asText(meta));
    const CVLJob read(get->packData(), get->pInf().get(), false);
    EXPECT_EQ(read.folder, "upload");
    EXPECT_EQ(read.status, -4);
    EXPECT_EQ(read.title, "Waiting");
    EXPECT_EQ(read.statusText, "Delayed");
}

} // namespace
