// The vlopsim program as later tests and the demo start it: its switches, its port file,
// and its JSON control on the port no site switch touches.
#include "shared/foundation/tests/ChildRun.h"
#include "servicelib/container/tests/TestFiles.h"
#include "tools/vlopsim/tests/SimClients.h"

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <csignal>
#include <ctime>
#include <cstdio>
#include <sstream>
#include <thread>

namespace {

using namespace simtest;
using namespace std::chrono_literals;

// The program, ended with SIGTERM when the test is done with it.
class Program {
public:
    // Starts the program and waits until it can be used. The port file is a sign of that because
    // main writes it atomically, after the listeners are up and the script is applied. After 20 s
    // the constructor returns all the same, so a program that failed to start is noticed only by
    // the calls that follow.
    Program(const boost::filesystem::path& dir, std::vector<std::string> extra)
        : portFile_(dir / "ports.json"),
          run_(args(extra), {}, std::filesystem::path(dir.string()))
    {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!boost::filesystem::exists(portFile_) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(20ms);
    }
    // main blocks SIGTERM and waits for it in sigwait, so the signal leads to an ordinary return
    // that destroys the simulator, not to an abrupt end.
    ~Program()
    {
        run_.kill(SIGTERM);
        run_.wait(10s);
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    json::object ports() const { return json::parse(testsupport::readFile(portFile_)).as_object(); }
    std::string url(const char* which, std::size_t index = 0) const
    {
        const json::value& port = std::string(which) == "sites" ? ports().at("sites").at(index) : ports().at(which);
        return "http://127.0.0.1:" + std::to_string(port.to_number<int>()) + "/";
    }
    testchild::ChildRun& run() { return run_; }

private:
    std::vector<std::string> args(std::vector<std::string> extra) const
    {
        std::vector<std::string> argv{VLOPSIM_PROGRAM, "--port-file", portFile_.string()};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return argv;
    }

    // Has to be declared before run_: members are initialised in this order, and args() already
    // reads the path while run_ is being built.
    boost::filesystem::path portFile_;
    testchild::ChildRun run_;
};

// json::parse throws on a line that is not complete JSON, so a half-written entry fails the test
// instead of being skipped.
std::vector<json::object> journalLines(const boost::filesystem::path& file)
{
    std::vector<json::object> lines;
    std::istringstream in(testsupport::readFile(file));
    for (std::string line; std::getline(in, line);)
        lines.push_back(json::parse(line).as_object());
    return lines;
}

// The local addresses (as /proc/net/tcp writes them, hexadecimal) of the sockets that
// listen on the port.
std::vector<std::string> listeningAddresses(int port)
{
    // A port has at most four hexadecimal digits, FFFF for 65535, and is padded as in the table:
    // 8080 becomes 1F90 and 80 becomes 0050.
    char portHex[8];
    std::snprintf(portHex, sizeof portHex, "%04X", port);
    std::vector<std::string> addresses;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::istringstream in(testsupport::readFile(table));
        std::string line;
        std::getline(in, line);  // the heading
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state;
            fields >> slot >> local >> remote >> state;
            // 0A is the state of a listening socket; connections on the same port have other
            // states and are passed over. For a local address of 0100007F:1F90 the port after the
            // colon is compared and 0100007F is kept.
            if (state == "0A" && local.substr(local.find(':') + 1) == portHex)
                addresses.push_back(local.substr(0, local.find(':')));
        }
    }
    return addresses;
}

// The requests below form one fixed sequence, and the journal checks at the end refer to them by
// position; a call added or moved here changes those numbers.
TEST(Program, WritesWhatItsSwitchesPromise)
{
    testsupport::TempDir dir;
    Clients client(dir / "client");
    boost::filesystem::create_directories(dir / "client");
    testsupport::writeFile(dir / "script.json", R"({
        "code": [{"code": "NEEDS-ACCOUNT", "rule": "needs_account"}],
        "status": {"vlid": "M-1", "status_code": 7, "status": "Lodged", "received": 42},
        "register": {"default_email": "ops@example.com"}
    })");
    Program program(dir.path(), {"--sites", "2", "--smtp", "--script", (dir / "script.json").string(), "--store",
                                 (dir / "store").string(), "--journal", (dir / "journal.jsonl").string(), "--key-dir",
                                 (dir / "keys").string()});
    const json::object ports = program.ports();
    ASSERT_EQ(ports.at("sites").as_array().size(), 2u);
    EXPECT_TRUE(ports.at("smtp").is_number());
    EXPECT_TRUE(ports.at("control").is_number());

    // Nothing listens outside 127.0.0.1.
    std::vector<int> allPorts = {ports.at("smtp").to_number<int>(), ports.at("control").to_number<int>()};
    for (const json::value& port : ports.at("sites").as_array())
        allPorts.push_back(port.to_number<int>());
    for (int port : allPorts)
        EXPECT_EQ(listeningAddresses(port), std::vector<std::string>{"0100007F"}) << port;

    const std::string site0 = program.url("sites", 0), site1 = program.url("sites", 1);
    // The script's settings hold.
    EXPECT_EQ(
        client.rpc(site0, "register_svc", {{"code", "NEEDS-ACCOUNT"}}).at("error").at("code"), json::value(-29905));
    EXPECT_EQ(
        resultOf(client.rpc(site1, "get_vl_status", {{"vlids", json::array{"M-1"}}})).at("vlids").at(0).at("status"),
        json::value("Lodged"));

    // --key-dir: the node files of the enrolment.
    const json::object enrolled = resultOf(client.rpc(
        site1, "register_svc",
        {{"code", "C"}, {"os_host", "h"}, {"os_user", "u"}, {"os_version", "v"}, {"app_version", "VLService 6.6.3"},
         {"hw_info", json::object{{"MACs", json::array()}, {"IPs", json::array()}}}, {"time", 1}}));
    EXPECT_EQ(enrolled.at("default_email"), json::value("ops@example.com"));
    const json::object nodeFile = json::parse(testsupport::readFile(dir / "keys" / "node.json")).as_object();
    EXPECT_EQ(nodeFile.at("node_id"), enrolled.at("node_id"));
    EXPECT_EQ(nodeFile.at("key_id"), enrolled.at("key_id"));
    EXPECT_EQ(testsupport::readFile(dir / "keys" / "node.pub"), enrolled.at("key_data").as_string());
    // node.key is the private half of node.pub, as openssl sees it.
    EXPECT_EQ(testsupport::runOk({"openssl", "pkey", "-in", (dir / "keys" / "node.key").string(), "-pubout"}),
              testsupport::readFile(dir / "keys" / "node.pub"));

    // A token made from node.pub opens a session; --store keeps the confirmed upload.
    const std::int64_t now = std::time(nullptr);
    const std::string nodeId = std::to_string(nodeFile.at("node_id").as_int64());
    const std::string token = client.token(dir / "keys" / "node.pub",
                                           "{\"time\":" + std::to_string(now) + ",\"node\":\"" + nodeId + "\"}");
    const json::object session = resultOf(client.rpc(
        site0, "get_session", {{"key_id", std::to_string(nodeFile.at("key_id").as_int64())}, {"token", token}}));
    const std::string sid(session.at("session_id").as_string());
    const auto file = dir / "upload.bin";
    testsupport::writeFile(file, noiseBytes(70000, 9));
    // The session was opened on site 0 and the file goes to site 1; the later calls return to site
    // 0, so the upload must be visible there.
    ASSERT_EQ(client.put(site1 + "direct_upload/" + sid + "/upload.bin", file).status, 201);
    const json::object sent{{"name", "upload.bin"}, {"sz", 70000}, {"sha1", Clients::sha1sum(file)}};
    resultOf(client.rpc(site0, "session_state", {{"id", sid}, {"files", json::array{sent}}}));
    // Ended without "discard", after session_state has named the size and SHA-1 of the file: this
    // is the path that leaves it in the store, in a folder named after the session.
    resultOf(client.rpc(site0, "end_session", {{"id", sid}}));
    EXPECT_EQ(Clients::sha1sum(dir / "store" / sid / "upload.bin"), Clients::sha1sum(file));

    // --journal: one JSON line per request, written as it happens.
    const auto lines = journalLines(dir / "journal.jsonl");
    // Seven requests: refused register_svc, get_vl_status, register_svc, get_session, PUT,
    // session_state, end_session. Counted from 0, entry 3 is get_session and entry 4 the PUT. A
    // refused call is journalled too.
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[3].at("method"), json::value("get_session"));
    EXPECT_EQ(lines[3].at("site"), json::value(0));
    EXPECT_EQ(lines[3].at("params").at("token"), json::value(token));
    EXPECT_EQ(lines[3].at("token").at("error"), json::value(""));
    EXPECT_EQ(lines[4].at("verb"), json::value("PUT"));
    EXPECT_EQ(lines[4].at("site"), json::value(1));
    EXPECT_EQ(lines[4].at("size"), json::value(70000));
    EXPECT_EQ(lines[4].at("path"), json::value("/direct_upload/" + sid + "/upload.bin"));
    // The members are there whatever the request was, so a reader of the journal need not test for
    // them: the PUT has a "method" and the calls have a "size".
    for (const json::object& line : lines)
        for (const char* member : {"site", "verb", "path", "method", "params", "token", "headers", "size"})
            EXPECT_TRUE(line.contains(member)) << member;
}

TEST(Program, TheControlPortStaysUpWhileBothSitesAreDown)
{
    testsupport::TempDir dir;
    Clients client(dir / "client");
    boost::filesystem::create_directories(dir / "client");
    Program program(dir.path(), {"--sites", "2"});
    const std::string control = program.url("control");
    for (int site = 0; site < 2; ++site)
        ASSERT_EQ(
            client.http(control + "__sim/site", "{\"site\":" + std::to_string(site) + ",\"down\":true}").status, 200);
    EXPECT_EQ(client.http(program.url("sites", 0) + "publicinterface/jsonrpc", "{}").curlExit, 7);
    EXPECT_EQ(client.http(program.url("sites", 1) + "publicinterface/jsonrpc", "{}").curlExit, 7);
    // Calls are not served on the control port.
    EXPECT_EQ(client.http(control + "publicinterface/jsonrpc", R"({"method":"vl_get_price"})").status, 404);

    // Only site 1 returns, and the address from the port file is still right: main writes that
    // file once, at the start.
    ASSERT_EQ(client.http(control + "__sim/site", R"({"site":1,"down":false})").status, 200);
    resultOf(client.rpc(program.url("sites", 1), "vl_get_price", {}));

    // Bad control input gets a clear answer.
    EXPECT_EQ(client.http(control + "__sim/fault", R"({"kind":"explode"})").status, 400);
    // With two sites the numbers are 0 and 1, so 5 is a bad value for a known command and gives
    // 400; an unknown command, as in the next check, gives 404.
    EXPECT_EQ(client.http(control + "__sim/site", R"({"site":5,"down":true})").status, 400);
    EXPECT_EQ(client.http(control + "__sim/nothing", "{}").status, 404);
    EXPECT_EQ(client.http(control + "__sim/journal").body.front(), '[');
}

// The switch itself is known here; its value is out of range. main takes 3, finds it neither 1 nor
// 2, prints the usage to stderr and returns 2 before a listener is made. An exception after that
// point returns 1 instead.
TEST(Program, RefusesUnknownSwitches)
{
    const testsupport::ProcessResult run = testsupport::runProcess({VLOPSIM_PROGRAM, "--sites", "3"}, 20s);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("usage"), std::string::npos);
}

} // namespace
