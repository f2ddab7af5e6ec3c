// The configuration window's two costs that grow with the tree: loading a tree of 2,000
// nodes from VLService (the id tree, then one App request per node, one at a time) up to
// the document taking it, against 2,000 sequential App get-part round trips to the same
// service; and filling the tree control with 10,000 nodes of eight items each (the node
// and its seven parts), against inserting the same items and texts into a bare
// QTreeWidget. Both measured in alternating rounds.
#include "bench/common/BenchCheck.h"
#include "bench/common/GuiPump.h"
#include "preview/app/CfgApp.h"
#include "preview/config/window/CfgTreeForm.h"
#include "preview/config/window/ConfigFrame.h"
#include "preview/config/window/ConfigMFCDoc.h"
#include "preview/qtmfc/AppBase.h"
#include "preview/shell/CmdProcGuiErrorI.h"
#include "preview/shell/GuiDispatchCmdProc.h"
#include "servicelib/commands/PartCmds.h"

#include "outside/libVLMeta/procs/Proxies.h"
#include "tests/support/capture/ServiceProcess.h"
#include "tests/support/dbserver/DBServerProcess.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QTreeWidget>

#include <boost/filesystem/operations.hpp>

#include <fstream>
#include <optional>

namespace {

// Runs two independent benchmarks over generated node trees. ServiceTree starts a database server
// and a service seeded from treeIds and treeFixture, then offers load() and roundTrips() as the
// two sides to time; both wait on the GUI pump for their answers and record trouble in one shared
// flag. The fill benchmark needs no service: fillTree makes a tree in memory, which goes to the
// document on one side and through fillBare on the other. Both report through the counters ours_s
// and baseline_s, which the registration names again.
constexpr int kUnits = 39;
constexpr int kUsersPerUnit = 49; // with the account and the units: 2,000 nodes
constexpr int kLoadRounds = 5;
constexpr int kFillNodes = 10000;
constexpr int kFillRounds = 5;

// The running user sees every page and the whole tree.
void allSwitchesOn()
{
    g_cfgApp = std::make_unique<Cfg::App>();
    auto& switches = g_cfgApp->field<Cfg::AppFieldIdxs::SHOW_CTRLS>().value.value;
    for (std::size_t bit = 0; bit < Cfg::ShowCtrls::COUNT; ++bit)
        switches.set(bit, true);
}

// Parents come before their children. The list has 1 + 39 * (1 + 49) = 1,951 ids, and the last
// one, u=p48/o=u38/a=acme, is the one ServiceTree passes to Proxies::init.
std::vector<std::string> treeIds()
{
    std::vector<std::string> ids{"a=acme"};
    for (int u = 0; u < kUnits; ++u) {
        const std::string unit = "o=u" + std::to_string(u) + "/a=acme";
        ids.push_back(unit);
        for (int p = 0; p < kUsersPerUnit; ++p)
            ids.push_back("u=p" + std::to_string(p) + "/" + unit);
    }
    return ids;
}

std::string treeFixture(const std::vector<std::string>& ids)
{
    std::string nodes;
    int n = 0;
    // retention_days stays within 1 to 90: the first id gets 1 % 90 + 1 = 2, the 89th gets 90 and
    // the 90th gets 1. Ids go into the JSON unescaped, which works because treeIds uses only
    // letters, digits, '=' and '/'.
    for (const std::string& id : ids)
        nodes += std::string(nodes.empty() ? "" : ",") + "\"" + id + R"(": {"app": {"retention_days": )" +
                 std::to_string(++n % 90 + 1) + "}}";
    return R"({"svc_registered": true, "nodes": {)" + nodes + "}}";
}

// An error counts as an answer too, so a wait on answered ends at once instead of running into the
// timeout; failed tells the two apart. The flags are not cleared, so each request needs a fresh
// object.
class OneReply : public GuiDispatchCmdProc<Ipc::CmdProcessorVLSvcI>, public CmdProcGuiErrorI {
public:
    using Ipc::CmdProcessorVLSvcI::visit;
    void visit(Ipc::GetAppCfg&) override { answered = true; }
    bool onGuiError(std::shared_ptr<Ipc::CmdI>, const std::string&) override
    {
        failed = answered = true;
        return false;
    }
    bool answered = false;
    bool failed = false;
};

class ServiceTree {
public:
    ServiceTree() : ids_(treeIds()), svc_(capturetest::ServicePrograms{VL_SERVICE_PATH, VL_VLDEMO_PATH}, dbPort(), treeFixture(ids_))
    {
        const boost::filesystem::path file = Proxies::cfgFilePath();
        boost::filesystem::create_directories(file.parent_path());
        // The temporary stream closes at the end of this statement, so the service's address is
        // written out before init() is called.
        std::ofstream(file.string()) << R"({"vlsvc_host": "127.0.0.1:)" << svc_.port() << R"("})";
        // p48 repeats the user in the last id, kUsersPerUnit - 1, so the literal has to change
        // along with that constant.
        Proxies::inst().init(ids_.back(), "p48");
        doc_.onOpenDocument(QString());
        // One unmeasured pass of each side keeps first-use costs out of the rounds.
        load();
        roundTrips();
    }
    // The body runs before any member is destroyed, so the proxies are reset while the service
    // process object still exists.
    ~ServiceTree() { Proxies::inst().reset(false); }

    void load()
    {
        bool done = false;
        // Connected before reload() so that the signal cannot be missed, and disconnected below
        // because the lambda writes to a local that ends with this call.
        const QMetaObject::Connection loaded = QObject::connect(&doc_, &ConfigMFCDoc::treeLoaded, [&] { done = true; });
        doc_.reload();
        pump_.until(done, "the tree did not load within 10 s");
        QObject::disconnect(loaded);
        failed = failed || !doc_.root() || doc_.root()->children.size() != 1;
    }
    // The next request leaves only after the previous one was answered, so the time is a sum of
    // full round trips.
    void roundTrips()
    {
        for (const std::string& id : ids_) {
            auto reply = std::make_shared<OneReply>();
            Proxies::inst().vlSvcProxy().sendCmd(
                std::make_shared<Ipc::GetAppCfg>(reply, Cfg::Id(id, false), Ipc::Inherited::Exclude));
            pump_.until(reply->answered, "no get-part reply within 10 s");
            failed = failed || reply->failed;
        }
    }

    bool failed = false;

private:
    std::string dbPort()
    {
        testdb::DBServerProcess::writeConfig(dbData_.path());
        db_.emplace(dbData_.path());
        return db_->port();
    }

    // Declaration order matters: dbPort() and treeFixture(ids_) run while svc_ is initialised and
    // use dbData_, db_ and ids_, which must exist by then. Destruction runs backwards, so the
    // document goes first, then the service, then its database and last the data directory.
    qtmfc::AppBase app_;
    testfs::TempDir dbData_;
    std::optional<testdb::DBServerProcess> db_;
    std::vector<std::string> ids_;
    capturetest::ServiceProcess svc_;
    bench::GuiPump pump_;
    ConfigMFCDoc doc_;
};

void BM_LoadTree(benchmark::State& state)
{
    ServiceTree tree;
    bench::AlternatingTimes m{};
    for (auto _ : state)
        m = bench::alternateRounds(kLoadRounds, [&] { tree.load(); }, [&] { tree.roundTrips(); });
    if (tree.failed)
        state.SkipWithError("a load failed");
    state.counters["ours_s"] = m.firstPaired();
    state.counters["baseline_s"] = m.secondMedian;
}

// A tree of kFillNodes nodes below the root: an account, 100 units, users below them.
std::shared_ptr<CfgPartInfNode> fillTree()
{
    auto root = std::make_shared<CfgPartInfNode>(CfgItemPath("app", Cfg::Id(std::string(), false)), nullptr);
    const auto add = [](CfgPartInfNode& parent, const std::string& id) -> CfgPartInfNode& {
        auto child = std::make_shared<CfgPartInfNode>(CfgItemPath("app", id), &parent);
        parent.children.push_back(child);
        child->addItem<AppItem>();
        child->addItem<RegItem>();
        child->addItem<PresetsItem>();
        child->addItem<InetItem>();
        child->addItem<ProfilesItem>();
        child->addItem<POItem>();
        child->addItem<DepsItem>();
        return *child;
    };
    CfgPartInfNode& acme = add(*root, "a=acme");
    // Counts the nodes below the root, account included. A full unit adds 1 + 99 = 100, so 99
    // units bring it to 9,901; the 100th adds itself and stops after 98 users, at exactly 10,000.
    int made = 1;
    for (int u = 0; made < kFillNodes; ++u) {
        const std::string unit = "o=u" + std::to_string(u) + "/a=acme";
        CfgPartInfNode& node = add(acme, unit);
        ++made;
        for (int p = 0; p < 99 && made < kFillNodes; ++p, ++made)
            add(node, "u=p" + std::to_string(p) + "/" + unit);
    }
    return root;
}

// The texts the tree control shows, in insertion order, for the bare widget.
void fillBare(QTreeWidget& tree, CfgPartInfNode& node, QTreeWidgetItem* under)
{
    static const char* const parts[] = {"app", "reg", "presets", "inet", "profiles", "purchase order", "departments"};
    for (const auto& child : node.children) {
        QString label;
        child->label(label, false);
        auto* item = under ? new QTreeWidgetItem(under, QStringList(label)) : new QTreeWidgetItem(&tree, QStringList(label));
        // The parts go in before the child nodes, which makes 1 + 7 = 8 items per node; the parent
        // item owns them.
        for (const char* part : parts)
            new QTreeWidgetItem(item, QStringList(QString::fromLatin1(part)));
        fillBare(tree, *child, item);
    }
}

void BM_FillTree(benchmark::State& state)
{
    qtmfc::AppBase app;
    ConfigMFCDoc doc;
    doc.onOpenDocument(QStringLiteral("app/a=elsewhere"));
    // Declared after doc, so the frame is destroyed before the document it was given.
    ConfigFrame frame;
    frame.createClient(doc);
    QTreeWidget bare;
    bool failed = false;
    bench::AlternatingTimes m{};
    // Each side returns its own seconds here, so building the tree and clearing the old items stay
    // off the clock.
    for (auto _ : state)
        m = bench::alternateTimedRounds(
            kFillRounds,
            [&] {
                auto root = fillTree();
                // The last round's items and tree go first, as the bare side's clear does.
                doc.onTreeLoaded(std::make_shared<CfgPartInfNode>(CfgItemPath("app", Cfg::Id(std::string(), false)),
                                                                  nullptr));
                QElapsedTimer timer;
                timer.start();
                doc.onTreeLoaded(std::move(root));
                const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
                failed = failed || frame.treeForm()->tree()->topLevelItemCount() != 1;
                return seconds;
            },
            [&] {
                auto root = fillTree();
                bare.clear();
                QElapsedTimer timer;
                timer.start();
                bare.setUpdatesEnabled(false);
                fillBare(bare, *root, nullptr);
                bare.setUpdatesEnabled(true);
                // The value is computed before root is destroyed, so freeing the node tree is not
                // timed.
                return static_cast<double>(timer.nsecsElapsed()) / 1e9;
            });
    if (failed)
        state.SkipWithError("the tree control was not filled");
    state.counters["ours_s"] = m.firstPaired();
    state.counters["baseline_s"] = m.secondMedian;
}

const bool registered = [] {
    // Runs once, ahead of main(), for both benchmarks; neither benchmark function sets g_cfgApp
    // itself.
    allSwitchesOn();
    benchmark::RegisterBenchmark("BM_LoadTree", BM_LoadTree)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
    bench::addCounterSlowdown("cfg_window_load_2000_nodes", "BM_LoadTree/iterations:1/real_time", "ours_s",
                              "baseline_s", 1.3);
    benchmark::RegisterBenchmark("BM_FillTree", BM_FillTree)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
    bench::addCounterSlowdown("cfg_window_fill_10000_nodes", "BM_FillTree/iterations:1/real_time", "ours_s",
                              "baseline_s", 1.5);
    return true;
}();

} // namespace

int main(int argc, char** argv) { return bench::offscreenGuiMain(argc, argv, "bench_cfg_window"); }
