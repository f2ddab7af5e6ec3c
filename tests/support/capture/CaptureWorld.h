#pragma once

#include "outside/libVLDB/PackInfo.h"
#include "shared/foundation/SharedMemBuffer.h"
#include "tests/support/TempDir.h"
#include "tests/support/capture/FrameRelay.h"
#include "tests/support/capture/ServiceProcess.h"
#include "tests/support/dbserver/DBServerProcess.h"
#include "tests/support/svcstub/SvcFixtureStub.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace capturetest {

// Points VL_PROGRAMDATA and VL_LOCALAPPDATA at one temporary folder for the rest of
// the process (the known folders are read once per process). Call before the first
// use of the log or the library.
void useTemporaryFolders();

// The configuration nodes the service stand-in knows for the test's user.
enum class Nodes {
    One,          // u=<user>/o=sales/a=acme
    TwoInAccount, // that one and u=<user>/o=support/a=acme, plus their common node a=acme
    TwoAccounts,  // u=<user>/o=sales/a=acme and u=<user>/o=sales/a=globex
    None,
};

struct WorldSetup {
    Nodes nodes = Nodes::One;
    // The user node's Reg part holds an e-mail.
    bool registered = true;
    // The App part sends the library to the database server through a FrameRelay.
    bool dbRelay = false;
    // The client file names a FrameRelay in front of the service stand-in.
    bool svcRelay = false;
    // The client file's impersonated configuration id ("" none).
    std::string impersonatedId;
    // More nodes, with the user node's parts.
    std::vector<std::string> extraNodes;
    // The real service program, enrolled and seeded with the fixture, instead of the
    // stand-in.
    std::optional<ServicePrograms> realService;

    WorldSetup& withNodes(Nodes value) { nodes = value; return *this; }
    WorldSetup& unregistered() { registered = false; return *this; }
    WorldSetup& withDbRelay() { dbRelay = true; return *this; }
    WorldSetup& withSvcRelay() { svcRelay = true; return *this; }
    WorldSetup& impersonating(std::string id) { impersonatedId = std::move(id); return *this; }
    WorldSetup& withNode(std::string id) { extraNodes.push_back(std::move(id)); return *this; }
    WorldSetup& throughService(ServicePrograms programs) { realService = std::move(programs); return *this; }
};

// What a capture needs around it: VLDBServer in console mode on a free loopback port,
// the service stand-in answering the configuration parts from a fixture (and
// recording the processing requests), and the client file naming the stand-in with
// short timeouts (connect 2, default 5, file 8 seconds).
//
// The user node's presets: a title matching ".*Invoice.*" gets no automatic
// processing, ".*Auto.*" process_mode 0x8, ".*Quiet.*" process_mode_client 0x10;
// anything else matches no preset.
class CaptureWorld {
public:
    // The database the user nodes' App part names, and the temporary database.
    static constexpr const char* DB_NAME = "capture";
    static constexpr const char* TEMP_DB_NAME = ".temp";
    static constexpr const char* EMAIL = "ann@example.com";

    static std::string userNode();
    static std::string secondNode();
    static std::string otherAccountNode();
    static std::string accountNode();

    explicit CaptureWorld(WorldSetup setup = {});
    ~CaptureWorld();
    CaptureWorld(const CaptureWorld&) = delete;
    CaptureWorld& operator=(const CaptureWorld&) = delete;

    testdb::DBServerProcess& dbServer() { return *db_; }
    // The stand-in; only without a real service.
    vltest::SvcFixtureStub& service() { return *svc_; }
    FrameRelay& dbRelay() { return *dbRelay_; }
    FrameRelay& svcRelay() { return *svcRelay_; }
    const std::string& dbPort() const { return db_->port(); }

    // The requests of that tag the stand-in received.
    std::vector<vltest::ScriptedStub::Request> serviceRequests(std::uint8_t tag) const;

    // The stored summary of a mailing, read straight from the server.
    std::optional<Ipc::PackInfo> packInfo(const std::string& db, const std::string& id) const;
    // The summaries of every stored mailing, in any folder and at any status; empty when
    // the server cannot be asked.
    std::vector<Ipc::PackInfo> packInfos(const std::string& db) const;
    // The stored metadata of a mailing; empty when there is none.
    std::optional<SharedMemBuffer> metadata(const std::string& db, const std::string& id) const;
    // A stored page, decoded from the page-data form; empty when there is none.
    std::optional<std::string> page(const std::string& db, const std::string& docId, const std::string& name) const;

    // The stand-in's fixture for these nodes, their App part naming the database
    // server at dbHost ("127.0.0.1:port").
    static std::string fixture(const WorldSetup& setup, const std::string& dbHost);

private:

    testfs::TempDir dbData_;
    std::optional<testdb::DBServerProcess> db_;
    std::unique_ptr<FrameRelay> dbRelay_;
    std::unique_ptr<vltest::SvcFixtureStub> svc_;
    std::unique_ptr<FrameRelay> svcRelay_;
    std::unique_ptr<ServiceProcess> realSvc_;
};

// Writes the client file: the service at 127.0.0.1:svcPort, the short timeouts, and
// the impersonated id when not empty. The destructor of a CaptureWorld removes it.
void writeClientFile(std::uint16_t svcPort, const std::string& impersonatedId = std::string());

// The page-data form decoded: 'T' 'E' 'Z', the size as 8 bytes little-endian, then the
// zlib stream. Empty when the bytes are not in that form.
std::optional<std::string> decodePageData(const unsigned char* data, std::size_t size);

// The mailing id the fake desktop program was started with, waiting up to 5 s for the
// line it writes to argvFile (its arguments as a JSON array: "-cfg", cfg, id). Empty when
// no such line came; the line is then in `seen`.
std::string previewPackId(const std::filesystem::path& argvFile, const std::string& cfg, std::string& seen);

} // namespace capturetest
