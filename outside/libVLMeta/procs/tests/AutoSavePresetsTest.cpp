// Automatic presets for a mailing's title, stored through a service stand-in.
#include "outside/libVLMeta/procs/AutoSavePresetsForPackProc.h"

#include "outside/libVLMeta/model/CVLJob.h"
#include "outside/libVLMeta/model/tests/JobBuilders.h"

#include "servicelib/cfg/Presets.h"
#include "servicelib/commands/PartCmds.h"
#include "shared/ipc/SvcProxy.h"
#include "tests/support/svcstub/SvcFixtureStub.h"
#include "tests/support/svcstub/TestWait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

namespace {

// Keeps the outcome of one save for the test. Success and failure both set the same flag, so a
// test waits once and then reads saved and error.
class AutoSave : public AutoSavePresetsForPackProc {
public:
    using AutoSavePresetsForPackProc::AutoSavePresetsForPackProc;
    vltest::Flag ended;
    std::string error;
    bool saved = false;

protected:
    void onSaved() override
    {
        // Written before the flag is set, so the waiting test reads the final value.
        saved = true;
        ended.set();
    }
    void onError(const std::string& text) override
    {
        error = text;
        ended.set();
    }
};

// The fixture has the single node u=ann/a=acme, so a request for another user finds no node. The
// closing text ends three objects: the node, the node list and the whole.
std::string fixtureWith(const json::Object& presets)
{
    std::ostringstream out;
    out << R"({"nodes": {"u=ann/a=acme": {"presets": )" << presets << "}}}";
    return out.str();
}

// Saves through a service holding the given part and gives the part it was asked to store.
json::Object saveAutoPresets(const json::Object& stored, std::shared_ptr<const CVLJob> job)
{
    vltest::SvcFixtureStub svc(fixtureWith(stored));
    Ipc::SvcProxy proxy(Ipc::HostPort("127.0.0.1", std::to_string(svc.port())), Ipc::Timeouts());
    auto proc = std::make_shared<AutoSave>(proxy, Cfg::Id("u=ann/a=acme"), std::move(job));
    proc->start();
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this function must
    // give one.
    EXPECT_TRUE(proc->ended.wait());
    EXPECT_TRUE(proc->saved) << proc->error;
    for (const auto& request : svc.requests()) {
        if (request.tag == Ipc::SetPresetsCfg::TAG) {
            // This command is never sent; it only decodes the recorded request, so it needs no
            // processor.
            Ipc::SetPresetsCfg set(nullptr);
            set.deserializeReq(json::strToObject(request.json));
            return set.data().asObject();
        }
    }
    // The failure is recorded but does not stop the test, which goes on with an empty part.
    ADD_FAILURE() << "no presets stored";
    return {};
}

TEST(AutoSavePresets, ThePairForTheTitleIsStoredOnceAfterSavingTwice)
{
    std::shared_ptr<CVLJob> job = vltest::extracted3Letters();
    job->title = "Quarterly (Q1) report";
    job->SetDepartment("Sales");
    const json::Object own = json::strToObject(
        R"({"extract_presets": [{"match": "Invoice.*", "pack_preset": "P1", "order": 5}],
            "pack_presets": [{"name": "P1"}]})");

    const json::Object first = saveAutoPresets(own, job);
    // The second save starts from what the first one stored. A pair that was added again instead
    // of recognised would give three presets in each list, not two.
    const json::Object second = saveAutoPresets(first, job);

    const Cfg::Presets stored(json::Value(second), false);
    const auto& extracts = stored.extractPresets().elems;
    const auto& packs = stored.packPresets().elems;
    ASSERT_EQ(extracts.size(), 2u);
    ASSERT_EQ(packs.size(), 2u);
    // The user's own preset points to P1, so the one that does not is the automatic one.
    const auto autoExtract = std::find_if(extracts.begin(), extracts.end(),
                                          [](const auto& e) { return e.value.packPresetName() != "P1"; });
    ASSERT_NE(autoExtract, extracts.end());
    EXPECT_EQ(autoExtract->value.packPresetName(), "#auto_Quarterly (Q1) report");
    // The title is matched as plain text without regard to case. Were its parentheses taken as a
    // regex group, the title itself would fail to match and the text without them would match.
    EXPECT_TRUE(autoExtract->value.match("QUARTERLY (Q1) REPORT"));
    EXPECT_FALSE(autoExtract->value.match("Quarterly Q1 report"));
    // One below the user's order of 5.
    EXPECT_EQ(autoExtract->value.order(), 4);
    const auto autoPack = std::find_if(packs.begin(), packs.end(),
                                       [](const auto& p) { return p.value.name() == "#auto_Quarterly (Q1) report"; });
    ASSERT_NE(autoPack, packs.end());
    EXPECT_EQ(autoPack->value.department(), "Sales");
    // The user's own preset is kept as it was.
    EXPECT_TRUE(std::any_of(extracts.begin(), extracts.end(), [](const auto& e) {
        return e.value.strRegex() == "Invoice.*" && e.value.order() == 5;
    }));
}

TEST(AutoSavePresets, AMissingAnswerOrNodeIsReportedAndNothingIsStored)
{
    // With drop, the node exists but the reply to the read is dropped. Without it, the service
    // answers, but bob has no node in the fixture.
    for (const bool drop : {true, false}) {
        vltest::SvcFixtureStub svc(fixtureWith(json::Object()));
        if (drop)
            svc.dropNext(Ipc::GetPresetsCfg::TAG);
        Ipc::SvcProxy proxy(Ipc::HostPort("127.0.0.1", std::to_string(svc.port())), Ipc::Timeouts());
        const Cfg::Id id(drop ? "u=ann/a=acme" : "u=bob/a=acme");
        auto proc = std::make_shared<AutoSave>(proxy, id, vltest::extracted3Letters());
        proc->start();
        ASSERT_TRUE(proc->ended.wait()) << drop;
        EXPECT_FALSE(proc->saved) << drop;
        EXPECT_NE(proc->error.find("Statements"), std::string::npos) << proc->error;
        // A failed read must not be followed by a write, which would store presets built without
        // the existing ones.
        for (const auto& request : svc.requests())
            EXPECT_NE(request.tag, Ipc::SetPresetsCfg::TAG) << drop;
    }
}

} // namespace
