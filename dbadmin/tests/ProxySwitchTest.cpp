// The connections of a backup of every database: how many, and on which thread each
// one ends.
#include "dbadmin/BackupDbProc.h"
#include "dbadmin/DBPrxsies.h"
#include "dbadmin/tests/ServerEnv.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <boost/thread/thread.hpp>

#include <atomic>
#include <filesystem>

namespace {

// The counters are atomic because a proxy may end on another thread than the one that made it,
// while the test reads them on its own.
struct Probe {
    std::atomic<int> made{0};
    std::atomic<int> ended{0};
    std::atomic<int> endedOnOwnThread{0};
};

// A connection that tells the probe where it ends.
class ProbeProxy : public Ipc::SvcProxy {
public:
    // An empty target names no database, so the base class gets an empty ConnectCmdFunc; otherwise
    // the first half of the split goes into the connect command and the second into the host and
    // port.
    ProbeProxy(Probe& probe, Ipc::DB::Connect::OpenMode mode, const std::string& target)
        : Ipc::SvcProxy(Ipc::SvcProxy::HostPort(Ipc::SvcProxy::LOCALHOST, dbadmin::DBPrxsies::splitConnStr(target).second),
                        dbadmin::DBPrxsies::TARGET_TIMEOUTS,
                        target.empty() ? ConnectCmdFunc()
                                       : dbadmin::DBPrxsies::connectCmd(dbadmin::DBPrxsies::splitConnStr(target).first, mode)),
          probe_(probe)
    {
        ++probe_.made;
    }
    ~ProbeProxy() override
    {
        ++probe_.ended;
        // This destructor body runs before the base class is torn down, so threadId() can still be
        // asked.
        if (boost::this_thread::get_id() == threadId())
            ++probe_.endedOnOwnThread;
    }

private:
    Probe& probe_;
};

TEST(DbAdminConnections, BackupOfAllMakesOneConnectionPerDatabaseAndEndsNoneOnItsOwnThread)
{
    testfs::TempDir temp;
    dbtool::ServerEnv server(temp.path());
    for (const char* db : {"berlin", "paris", "sales"})
        server.seedPage(db, "d", "p", db);
    const std::filesystem::path folder = temp.path() / "all";

    Probe probe;
    {
        // proc gets slot by reference, since a unique_ptr cannot be copied, so slot is declared
        // outside the block that ends proc. The probe lives outside both, as every proxy counts
        // into it while it is destroyed.
        std::unique_ptr<Ipc::SvcProxy> slot;
        dbadmin::ProxySwitch::Idle parked;
        {
            auto proc = std::make_shared<dbadmin::BackupDbProc>(
                slot, folder.string(), [&probe](Ipc::DB::Connect::OpenMode mode, const std::string& target) {
                    return std::unique_ptr<Ipc::SvcProxy>(std::make_unique<ProbeProxy>(probe, mode, target));
                });
            proc->start(true, std::string());
            proc->waitDone();
            // Takes the parked proxies out before proc goes, so that clear() below ends them on
            // the test's thread.
            parked = proc->takeParked();
        }
        parked.clear();
        slot.reset();
    }
    // Three seeded databases and the connection without one make four. Equal counts here also show
    // that none is left open.
    EXPECT_EQ(probe.made, 4) << "one without a database, then one per database";
    EXPECT_EQ(probe.ended, 4);
    EXPECT_EQ(probe.endedOnOwnThread, 0);
    for (const char* db : {"berlin", "paris", "sales"})
        EXPECT_TRUE(std::filesystem::is_regular_file(folder / (std::string(db) + ".vlbak"))) << db;
}

} // namespace
