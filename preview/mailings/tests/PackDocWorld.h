#pragma once
// The mailing window's tests on the real programs: the database server with the user's
// database and the temporary one, the service seeded with the user's configuration, the
// application object with a mailing template whose frame docks the options pane, and a
// second plain database client that plays another program.

#include "preview/app/CVLPreviewApp.h"
#include "preview/mailings/CPackMFCDoc.h"
#include "preview/mailings/CPackOptsPane.h"
#include "preview/mailings/CPackFrame.h"
#include "preview/mailings/PackFrameI.h"
#include "preview/qtmfc/ChildFrame.h"
#include "preview/qtmfc/View.h"
#include "outside/libVLDB/UseInfo.h"
#include "servicelib/cfg/App.h"
#include "shared/foundation/SharedMemBuffer.h"
#include "outside/libVLMeta/procs/tests/ProcsTestSupport.h"
#include "tests/support/TempDir.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class CVLJob;

namespace capturetest {
class ServiceProcess;
}
namespace testdb {
class DBServerProcess;
}
namespace Ipc {
class SvcProxy;
}
namespace vltest {
class ScriptedPrompts;
}

namespace packtest {

inline constexpr const char* NODE = "u=ann/o=sales/a=acme";
inline constexpr const char* DB_NAME = "anndb";
inline constexpr const char* TITLE = "Invoice March";

// The letters list: its current row is a letter index; letter n is row n - 1.
class LettersView : public qtmfc::View, public PackLettersViewI {
public:
    using qtmfc::View::View;
    CVLLetter* currentLetter() override;
    bool selectLetterNumber(long n) override;
    void onUpdate(qtmfc::View* sender, int hint, QObject* object) override;
    int current = -1;
    // The hints of the updates it received.
    std::vector<int> hints;
};

// The commands the mailing documents ran on their frames (the wizard's, the find-letter
// command), in order; emptied by every test's SetUp.
std::vector<int>& commandsRun();

// The App part the tests' node stores (db_host filled in by the world).
struct AppSettings {
    bool autoSavePreset = false;
    int letterDeviation = 0;
    bool editFields = true;
    std::string depAlias;
    bool enforceDep = false;
    bool enforceProfile = false;
    bool enforcePo = false;
};

// A mailing for the database: title, status and folder, one letters document with a
// section per letter of the given page counts.
struct MailingSpec {
    std::string title = TITLE;
    long status = 102;
    std::string folder = "draft";
    std::vector<int> letterPages{1, 1, 1};
    bool lockPackUI = false;
    int priority = 2;
    std::string email = "ann@example.com";
    std::string profile = "Standard";
    std::string department;
};

std::unique_ptr<CVLJob> makeMailing(const MailingSpec& spec);

// The programs, one set for the test program.
class World {
public:
    static World& inst();
    ~World();

    const std::string& dbPort() const;
    std::uint16_t svcPort() const;
    // A new plain client of the user's database (or of another one on the server).
    std::unique_ptr<Ipc::SvcProxy> client(const std::string& dbName = DB_NAME) const;
    // Stores the mailing with its pages in the database; its id.
    std::string store(const CVLJob& job, const std::string& dbName = DB_NAME) const;
    std::string store(const MailingSpec& spec, const std::string& dbName = DB_NAME) const;
    // The stored record's use records and folder, through the plain client.
    Ipc::UseInfos useRecords(const std::string& id) const;
    std::unique_ptr<CVLJob> load(const std::string& id, const std::string& dbName = DB_NAME) const;
    // Another program (host pc7, user bob, process 4711) takes the modification lock.
    void lockByOther(const std::string& id) const;
    // The App part of the node as the tests' settings give it.
    Cfg::App app(const AppSettings& settings) const;

private:
    World();
    testfs::TempDir dbData_;
    std::unique_ptr<testdb::DBServerProcess> db_;
    std::unique_ptr<capturetest::ServiceProcess> svc_;
};

// The templates of the application object: the mailing document in the test frame.
CVLPreviewApp::Templates templates();

// Every test: connections set up for the node, the App part in use, boxes scripted.
class PackDocTestBase : public procstest::ProxiesTestBase {
protected:
    void SetUp() override;
    void TearDown() override;
    // The App part in use; tests change it before SetUp or through useApp.
    AppSettings settings;
    void useApp(const AppSettings& changed);

public:

    // Opens the name through the application and waits until a job is loaded or a box
    // came; the document (null when refused).
    CPackMFCDoc* open(const std::string& name);
    bool waitLoaded(CPackMFCDoc& doc);
    CPackFrame* frameOf(CPackMFCDoc& doc);
    // Waits until no procedure of the document is out and every reply was handled.
    void settle();

    std::unique_ptr<CVLPreviewApp> app;
    vltest::ScriptedPrompts* prompts = nullptr;
};

} // namespace packtest
