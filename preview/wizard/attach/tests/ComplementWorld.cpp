/*
 * Sets up the database fixture for the list tests: a relay stands in front of the test database,
 * and the process-wide proxies are configured with the relay's port, so fetches() can count
 * requests by tag. A World has to exist before erase() is used, since that runs over the proxies.
 * Stored keeps the whole mailing, from which document() builds the attachment or letterhead that a
 * job can carry.
 */
#include "preview/wizard/attach/tests/ComplementWorld.h"

#include "outside/libVLDB/PackCmds.h"
#include "outside/libVLMeta/model/CVLDocument.h"
#include "outside/libVLMeta/model/CVLJob.h"
#include "outside/libVLMeta/procs/PacksAndInfsProc.h"
#include "outside/libVLMeta/procs/Proxies.h"
#include "servicelib/cfg/App.h"
#include "shared/foundation/Json.h"
#include "tests/support/dbserver/DBExchange.h"

#include <stdexcept>

namespace complementtest {

TestSheet::TestSheet(std::shared_ptr<CVLJob> job, int endButton, bool attachments, bool letterhead)
    : CWizSheetBase(QStringLiteral("Test"), nullptr, std::move(job)), end_(endButton), attachments_(attachments),
      letterhead_(letterhead)
{
}

std::shared_ptr<CVLDocument> Stored::document() const
{
    Ipc::PackInfo rec(id, mailing.job->status, mailing.job->folder, title, time);
    return PacksAndInfsProc::getAttOrLtrhdDocFromPack(*mailing.job, rec);
}

World::World()
{
    // The relay needs the database's port, so db_ is declared before relay_; destruction then
    // takes the relay down first.
    relay_ = std::make_unique<capturetest::FrameRelay>(static_cast<std::uint16_t>(std::stoi(db_.port())));
    const std::string app = R"({"m": 0, "db_name": ")" + std::string(wiztest::DBWorld::DB_NAME) +
                            R"(", "db_host": "127.0.0.1:)" + std::to_string(relay_->port()) + "\"}";
    Proxies::inst().setDBConnection(Cfg::App(json::strToObject(app), false), nullptr);
}

World::~World()
{
    // The destructor body runs before the members are destroyed, so the proxies are reset while
    // the relay and the database still exist.
    Proxies::inst().reset(false);
}

Stored World::storeComplement(const std::string& title, std::int64_t time, int status, const char* folder)
{
    Stored s;
    s.mailing = wiztest::lettersMailing(1);
    CVLJob& job = *s.mailing.job;
    job.setJobTitle(title);
    job.timeStamp = time;
    job.SetFolder(folder);
    job.SetStatus(status, std::string());
    // The document's pages are stored under the mailing's id, as a saved attachment's are.
    job.doc(0)->SetDocGUID(job.id);
    s.id = job.id;
    s.title = title;
    s.time = time;
    db_.store(s.mailing);
    return s;
}

Stored World::storeAttachment(const std::string& title, std::int64_t time)
{
    return storeComplement(title, time, 101, "attach");
}

Stored World::storeLetterhead(const std::string& title, std::int64_t time)
{
    return storeComplement(title, time, 105, "letterhead");
}

void World::erase(const std::string& id)
{
    auto exchange = std::make_shared<testdb::DBExchange>();
    // An empty string means success; any other text is thrown, so that a test does not go on with
    // the record still stored.
    if (const std::string failure = exchange->run(Proxies::inst().dbProxy(),
                                                  std::make_shared<Ipc::DB::ErasePack>(exchange, id));
        !failure.empty())
        throw std::runtime_error("erasing " + id + " failed: " + failure);
}

int World::fetches() const
{
    return relay_->seen(Ipc::DB::GetPack::TAG);
}

std::shared_ptr<CVLJob> letters()
{
    return wiztest::lettersMailing(2).job;
}

} // namespace complementtest
