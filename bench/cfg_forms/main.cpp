// What the form base and the value-bound combos add to showing a part: 1,000 loaded Inet
// items of users under one account shown one after another in CfgInetForm (combined with
// the account's and the root's parts, shown, one repaint each), against writing the same
// six values straight into the same six widgets and one repaint, in alternating rounds.
#include "bench/common/BenchCheck.h"
#include "bench/common/GuiPump.h"
#include "preview/app/CfgApp.h"
#include "preview/config/forms/CfgInetForm.h"
#include "preview/qtmfc/AppBase.h"
#include "preview/shell/StringConv.h"

#include "shared/foundation/JsonStream.h"

#include <benchmark/benchmark.h>

#include <QLineEdit>

namespace {

// Builds a three-level node tree in memory, resolves each user's six values into plain strings,
// then times two lambdas that leave the same texts in the same six combos. The tree has to outlive
// the form, since nodes point to their parents by raw pointer and the form is handed the items by
// reference. One unmeasured pass of each side comes before the rounds, and the times leave through
// two counters whose names the registration repeats.
constexpr int kItems = 1000;
constexpr int kRounds = 15;

using Idx = Cfg::InetFieldIdxs;

struct InetTree {
    // Each level sets two fields the others leave out, so a user's six values need all three
    // levels. User 25, for example, owns a chat URL ending in 25 and 25 % 24 = 1 submitted alarm
    // hour; the other four values come from the account and the root.
    InetTree()
    {
        root = std::make_shared<CfgPartInfNode>(CfgItemPath("app", Cfg::Id(std::string(), false)), nullptr);
        load(root->addItem<InetItem>(), R"({"help_url": "http://help.example.com/", "status_update_hours": 2})");
        auto acme = std::make_shared<CfgPartInfNode>(CfgItemPath("app", "a=acme"), root.get());
        root->children.push_back(acme);
        load(acme->addItem<InetItem>(), R"({"contact_url": "http://acme.example.com/", "lodged_alarm_hours": 48})");
        for (int i = 0; i < kItems; ++i) {
            const std::string n = std::to_string(i);
            auto user = std::make_shared<CfgPartInfNode>(CfgItemPath("app", "u=user" + n + "/a=acme"), acme.get());
            acme->children.push_back(user);
            load(user->addItem<InetItem>(), R"({"live_help_url": "http://chat.example.com/)" + n +
                                                R"(", "submitted_alarm_hours": )" + std::to_string(i % 24) + "}");
        }
    }
    static void load(InetItem& item, const std::string& own)
    {
        item.putPart(std::make_unique<Cfg::Inet>(json::Value(json::strToObject(own)), false));
    }
    std::shared_ptr<CfgPartInfNode> root;
};

void BM_ShowInetItems(benchmark::State& state)
{
    qtmfc::AppBase app;
    g_cfgApp = std::make_unique<Cfg::App>();
    for (std::size_t bit = 0; bit < Cfg::ShowCtrls::COUNT; ++bit)
        g_cfgApp->field<Cfg::AppFieldIdxs::SHOW_CTRLS>().value.value.set(bit);
    InetTree tree;
    CfgInetForm form;
    form.resize(560, 250);
    // Qt's repaint() does nothing on a hidden widget, so the form has to be visible before either
    // side runs.
    form.show();
    CfgPartInfNode& acme = *tree.root->children.front();
    // The values the form shows, resolved once for the baseline.
    std::vector<std::array<QString, 6>> values;
    for (const auto& user : acme.children) {
        // Fills in the four fields a user does not set itself, which the reads below rely on.
        user->inet->combineParents();
        const Cfg::Inet& p = *user->inet->part;
        values.push_back({fromUtf8(p.field<Idx::LIVE_HELP_URL>().value.value), fromUtf8(p.field<Idx::HELP_URL>().value.value),
                          fromUtf8(p.field<Idx::CONTACT_URL>().value.value),
                          QString::number(p.field<Idx::STATUS_UPDATE_HOURS>().value.value),
                          QString::number(p.field<Idx::SUBMITTED_ALARM_HOURS>().value.value),
                          QString::number(p.field<Idx::LODGED_ALARM_HOURS>().value.value)});
    }
    // Same order as the strings in values, because the direct side pairs the two arrays by index
    // alone.
    const std::array<CfgUI::ValueUICombo*, 6> combos{form.liveHelpUrl,  form.helpUrl,        form.contactUrl,
                                                      form.statusUpdate, form.submittedAlarm, form.lodgedAlarm};
    bool wrong = false;
    const auto viaForm = [&] {
        for (const auto& user : acme.children) {
            form.setCfgInf(*user->inet);
            // repaint() paints at once, where update() would let Qt merge many showings into a few
            // paint events.
            form.repaint();
        }
        // The 48 is set on the account only, so it shows here only if the inherited value reached
        // the widget. The last user of every pass is checked, and one miss sticks.
        wrong = wrong || form.lodgedAlarm->currentText() != QStringLiteral("48");
    };
    const auto direct = [&] {
        for (const auto& shown : values) {
            for (std::size_t i = 0; i < combos.size(); ++i)
                combos[i]->lineEdit()->setText(shown[i]);
            form.repaint();
        }
    };
    viaForm();
    direct();
    bench::AlternatingTimes m{};
    for (auto _ : state)
        m = bench::alternateRounds(kRounds, viaForm, direct);
    if (wrong)
        state.SkipWithError("the form showed another value");
    state.counters["form_s"] = m.firstPaired();
    state.counters["direct_s"] = m.secondMedian;
    g_cfgApp.reset();
}

const bool registered = [] {
    benchmark::RegisterBenchmark("BM_ShowInetItems", BM_ShowInetItems)
        ->Iterations(1)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    // The name must be spelled as Google Benchmark builds it from Iterations(1) and UseRealTime(),
    // suffixes included.
    bench::addCounterSlowdown("cfg_forms_show_inet_items", "BM_ShowInetItems/iterations:1/real_time", "form_s",
                              "direct_s", 3.0);
    return true;
}();

} // namespace

int main(int argc, char** argv) { return bench::offscreenGuiMain(argc, argv, "bench_cfg_forms"); }
