#include "tests/support/capture/CaptureWorld.h"

#include "outside/libVLDB/DBCmds.h"
#include "outside/libVLMeta/procs/ClientCfgFile.h"
#include "servicelib/commands/MailingCmds.h"
#include "shared/foundation/Platform.h"
#include "tests/support/dbserver/DBExchange.h"

#include <zlib.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <thread>

namespace capturetest {
namespace {

namespace fs = std::filesystem;

fs::path clientFile()
{
    const char* local = ::getenv("VL_LOCALAPPDATA");
    if (!local)
        throw std::runtime_error("VL_LOCALAPPDATA is not set");
    return fs::path(local) / "Vellomar" / "VLClientConfig.json";
}

std::string user() { return Platform::inst().osUser(); }

std::string presets()
{
    // Order numbers: the service merges stored document presets by them.
    return R"({"extract_presets":[)"
           R"({"match":".*Invoice.*","pack_preset":"Plain","order":1},)"
           R"({"match":".*Auto.*","pack_preset":"Auto","order":2},)"
           R"({"match":".*Quiet.*","pack_preset":"Quiet","order":3}],)"
           R"("pack_presets":[{"name":"Plain"},{"name":"Auto","process_mode":8},)"
           R"({"name":"Quiet","process_mode_client":16}]})";
}

// Returns one member of the "nodes" object, without braces around it, so that fixture() can join
// several with commas. The id and host go in unescaped and must not hold quotes or backslashes. An
// unregistered node gets an empty "reg" object rather than none.
std::string node(const std::string& id, const std::string& dbHost, bool registered)
{
    return "\"" + id + "\":{\"app\":{\"db_host\":\"" + dbHost + "\",\"db_name\":\"" + CaptureWorld::DB_NAME +
           "\"},\"reg\":" + (registered ? std::string("{\"email\":\"") + CaptureWorld::EMAIL + "\"}" : "{}") +
           ",\"po\":{},\"presets\":" + presets() + "}";
}

} // namespace

void useTemporaryFolders()
{
    // Both statics are initialised on the first call only, so later calls change nothing. The
    // folder comes first because the lambda reads its path, and it stays until the process ends.
    static const testfs::TempDir folders;
    static const bool set = [] {
        ::setenv("VL_PROGRAMDATA", (folders.path() / "programdata").c_str(), 1);
        ::setenv("VL_LOCALAPPDATA", (folders.path() / "localappdata").c_str(), 1);
        return true;
    }();
    (void)set;
}

std::string CaptureWorld::userNode() { return "u=" + user() + "/o=sales/a=acme"; }
std::string CaptureWorld::secondNode() { return "u=" + user() + "/o=support/a=acme"; }
std::string CaptureWorld::otherAccountNode() { return "u=" + user() + "/o=sales/a=globex"; }
std::string CaptureWorld::accountNode() { return "a=acme"; }

CaptureWorld::CaptureWorld(WorldSetup setup)
{
    // The configuration has to be in the folder before the server is started on it.
    testdb::DBServerProcess::writeConfig(dbData_.path());
    db_.emplace(dbData_.path());
    if (!db_->listening())
        throw std::runtime_error("the database server did not start");
    // Only this local copy is switched to the relay's port. The fixture carries it to the library,
    // while db_->port() keeps giving the server's own port.
    std::string dbPort = db_->port();
    if (setup.dbRelay) {
        dbRelay_ = std::make_unique<FrameRelay>(static_cast<std::uint16_t>(std::stoi(dbPort)));
        dbPort = std::to_string(dbRelay_->port());
    }
    std::uint16_t svcPort = 0;
    if (setup.realService) {
        std::string seeded = fixture(setup, "127.0.0.1:" + dbPort);
        // The fixture ends in "}}", and inserting before the last brace puts the new member beside
        // "nodes": {"nodes":{...}} becomes {"nodes":{...},"svc_registered":true}.
        seeded.insert(seeded.size() - 1, ",\"svc_registered\":true");
        // The service itself gets the server's direct port, so its own traffic there does not
        // count in the database relay.
        realSvc_ = std::make_unique<ServiceProcess>(*setup.realService, db_->port(), seeded);
        svcPort = realSvc_->port();
    } else {
        svc_ = std::make_unique<vltest::SvcFixtureStub>(fixture(setup, "127.0.0.1:" + dbPort));
        svcPort = svc_->port();
    }
    if (setup.svcRelay)
        svcRelay_ = std::make_unique<FrameRelay>(svcPort);
    writeClientFile(svcRelay_ ? svcRelay_->port() : svcPort, setup.impersonatedId);
}

CaptureWorld::~CaptureWorld()
{
    // The service first: it stops cleanly only while its database is there.
    svcRelay_.reset();
    realSvc_.reset();
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor. The
    // members left are then destroyed in reverse order of declaration, so the database server goes
    // before its data folder.
    fs::remove(clientFile(), ignored);
}

std::string CaptureWorld::fixture(const WorldSetup& setup, const std::string& dbHost)
{
    std::string nodes;
    switch (setup.nodes) {
    case Nodes::One:
        nodes = node(userNode(), dbHost, setup.registered);
        break;
    case Nodes::TwoInAccount:
        nodes = node(userNode(), dbHost, setup.registered) + "," + node(secondNode(), dbHost, setup.registered) + "," +
                node(accountNode(), dbHost, setup.registered);
        break;
    case Nodes::TwoAccounts:
        nodes = node(userNode(), dbHost, setup.registered) + "," + node(otherAccountNode(), dbHost, setup.registered);
        break;
    case Nodes::None:
        break;
    }
    // The comma depends on what is already there, so Nodes::None with one extra node still gives
    // valid JSON.
    for (const std::string& extra : setup.extraNodes)
        nodes += (nodes.empty() ? "" : ",") + node(extra, dbHost, setup.registered);
    return "{\"nodes\":{" + nodes + "}}";
}

// Replaces any earlier client file, so a test can call it again to name another port or id. The id
// is written unescaped.
void writeClientFile(std::uint16_t svcPort, const std::string& impersonatedId)
{
    const fs::path path = clientFile();
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::trunc);
    out << "{\"" << vlmeta::HOST_KEY << "\":\"127.0.0.1:" << svcPort << "\",\"" << vlmeta::TIMEOUTS_KEY
        << "\":{\"connect\":2,\"default\":5,\"file\":8}";
    if (!impersonatedId.empty())
        out << ",\"" << vlmeta::CFGID_KEY << "\":\"" << impersonatedId << "\"";
    out << "}";
    // The flush brings out write errors here, as well as a file that could not be opened, instead
    // of leaving the library with a missing or partial file.
    if (!out.flush())
        throw std::runtime_error("cannot write the client file");
}

std::vector<vltest::ScriptedStub::Request> CaptureWorld::serviceRequests(std::uint8_t tag) const
{
    std::vector<vltest::ScriptedStub::Request> found;
    if (!svc_)
        return found;
    for (auto& request : svc_->requests())
        if (request.tag == tag)
            found.push_back(request);
    return found;
}

// Connects to the server's own port, as the other readers below do, so these queries pass by the
// database relay and neither change its counts nor trigger its cuts. A non-empty outcome from
// run() is treated as failure.
std::optional<Ipc::PackInfo> CaptureWorld::packInfo(const std::string& db, const std::string& id) const
{
    auto proxy = testdb::dbProxy(db_->port(), db, Ipc::DB::Connect::EXISTING);
    auto exchange = std::make_shared<testdb::DBExchange>();
    auto cmd = std::make_shared<Ipc::DB::GetPackInfo>(exchange, id);
    const std::string outcome = exchange->run(*proxy, cmd);
    if (!outcome.empty() || !cmd->resp())
        return std::nullopt;
    return *cmd->resp();
}

std::vector<Ipc::PackInfo> CaptureWorld::packInfos(const std::string& db) const
{
    auto proxy = testdb::dbProxy(db_->port(), db, Ipc::DB::Connect::EXISTING);
    auto exchange = std::make_shared<testdb::DBExchange>();
    Ipc::DB::GetPackInfos::ConstrArgs args;
    args.processor = exchange;
    // The full int range keeps the status limits from leaving out any mailing.
    args.minStatus = std::numeric_limits<int>::min();
    args.maxStatus = std::numeric_limits<int>::max();
    auto cmd = std::make_shared<Ipc::DB::GetPackInfos>(std::move(args));
    if (!exchange->run(*proxy, cmd).empty())
        return {};
    return cmd->resp();
}

std::optional<SharedMemBuffer> CaptureWorld::metadata(const std::string& db, const std::string& id) const
{
    auto proxy = testdb::dbProxy(db_->port(), db, Ipc::DB::Connect::EXISTING);
    auto exchange = std::make_shared<testdb::DBExchange>();
    // Only the id carries a real value; the other fields are set to their INVALID markers.
    Ipc::PackInfo key(id, Ipc::PackInfoPartial::STR_INVALID, Ipc::PackInfoPartial::STR_INVALID);
    key.status = Ipc::PackInfoPartial::LONG_INVALID;
    key.time = Ipc::PackInfoPartial::TIME_INVALID;
    auto cmd = std::make_shared<Ipc::DB::GetPack>(exchange, key);
    if (!exchange->run(*proxy, cmd).empty() || !cmd->respOK())
        return std::nullopt;
    return cmd->packData();
}

std::optional<std::string> CaptureWorld::page(const std::string& db, const std::string& docId,
                                              const std::string& name) const
{
    auto proxy = testdb::dbProxy(db_->port(), db, Ipc::DB::Connect::EXISTING);
    auto exchange = std::make_shared<testdb::DBExchange>();
    auto cmd = std::make_shared<Ipc::DB::GetData>(exchange, docId, name);
    if (!exchange->run(*proxy, cmd).empty())
        return std::nullopt;
    // Bytes that arrive but do not decode also give an empty result, so a caller cannot tell them
    // from a missing page.
    return decodePageData(cmd->resp().data(), cmd->resp().size());
}

std::optional<std::string> decodePageData(const unsigned char* data, std::size_t size)
{
    constexpr std::size_t kHead = 3 + 8;
    if (size < kHead || data[0] != 'T' || data[1] != 'E' || data[2] != 'Z')
        return std::nullopt;
    std::uint64_t plain = 0;
    // The lowest byte comes first: 00 01 followed by six zero bytes gives 0 + (1 << 8) = 256.
    for (int i = 0; i < 8; ++i)
        plain |= static_cast<std::uint64_t>(data[3 + i]) << (8 * i);
    std::string out(plain, '\0');
    uLongf outSize = static_cast<uLongf>(plain);
    // outSize goes in as the capacity and comes back as the bytes produced. A stream longer than
    // announced fails in uncompress, while a shorter one returns Z_OK and is caught only by the
    // size comparison.
    if (::uncompress(reinterpret_cast<Bytef*>(out.data()), &outSize, data + kHead, static_cast<uLong>(size - kHead)) !=
            Z_OK ||
        outSize != plain)
        return std::nullopt;
    return out;
}

std::string previewPackId(const std::filesystem::path& argvFile, const std::string& cfg, std::string& seen)
{
    using namespace std::chrono_literals;
    // Text left over from an earlier call would end the wait at once.
    seen.clear();
    for (int i = 0; i < 250 && seen.empty(); ++i) {
        // Opened anew each round, since the file may not exist yet; 250 rounds of 20 ms make up
        // the 5 s.
        std::ifstream in(argvFile);
        std::getline(in, seen);
        if (seen.empty())
            std::this_thread::sleep_for(20ms);
    }
    // For cfg "a=acme" and the line ["-cfg","a=acme","42"], the head runs up to the quote that
    // opens the third argument, and the result is 42.
    const std::string head = "[\"-cfg\",\"" + cfg + "\",\"";
    if (!seen.starts_with(head))
        return {};
    return seen.substr(head.size(), seen.find('"', head.size()) - head.size());
}

} // namespace capturetest
