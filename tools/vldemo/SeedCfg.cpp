/*
 * Brings a running service to the configuration a JSON fixture describes, and checks that it took
 * it. Enrolment comes first because it restarts the service; after that each node's parts are sent
 * one by one and read back before the next is sent. The comparison is one-sided, so the service
 * may add members but not drop or change any. The first failure throws, and parts stored before it
 * stay stored.
 */
#include "tools/vldemo/SeedCfg.h"

#include "servicelib/commands/CfgCmds.h"
#include "servicelib/commands/PartCmds.h"
#include "tools/vldemo/SvcCall.h"
#include "tools/vldemo/SvcSteps.h"
#include "tools/vlopsim/NodeKey.h"

#include <fstream>
#include <iostream>
#include <sstream>

namespace vldemo {

namespace {

json::Object readFixture(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    // One test after the copy is enough: a file that did not open leaves `in` failed and the text
    // empty.
    if (!in)
        throw Failure("cannot read the fixture " + file);
    try {
        return json::strToObject(text.str());
    } catch (const std::exception& e) {
        throw Failure("the fixture " + file + " is no JSON object: " + e.what());
    }
}

// Whether every member `wanted` gives is in `got` with the same value; the service may
// add members of its own (defaults, a merged list's order numbers).
bool holds(const json::Value& got, const json::Value& wanted)
{
    // One-sided: wanted {"a":1} is held by {"a":1,"b":2}, but not the other way round. An empty
    // wanted object is held by any object.
    if (wanted.isObject()) {
        if (!got.isObject())
            return false;
        const json::Object want = wanted.asObject();
        const json::Object have = got.asObject();
        for (auto it = want.begin(); it != want.end(); ++it)
            if (!have.hasField(it.key()) || !holds(have[it.key()], it.value()))
                return false;
        return true;
    }
    // Arrays must agree in length and order, yet their elements are compared by this same
    // function, so [{"n":1}] is held by [{"n":1,"x":0}].
    if (wanted.isArray()) {
        if (!got.isArray() || got.asArray().size() != wanted.asArray().size())
            return false;
        for (std::uint64_t i = 0; i < wanted.asArray().size(); ++i)
            if (!holds(got.asArray()[i], wanted.asArray()[i]))
                return false;
        return true;
    }
    // What is neither object nor array must dump to the same text on both sides.
    return got.dump() == wanted.dump();
}

void enrol(Ipc::SvcProxy& proxy, std::int64_t nodeId)
{
    // Starts from the service's current settings, so that only "rego" is replaced in what goes
    // back.
    json::Object settings = svcSettings(proxy);
    {
        // Gone before the command leaves: its nodes must not stay shared with this thread.
        json::Object rego;
        rego["node_id"] = nodeId;
        rego["key_id"] = 1;
        // Only the public key is sent; the rest of the generated key is dropped with the
        // temporary.
        rego["key_data"] = vlopsim::makeNodeKey().publicPem;
        settings["rego"] = rego;
    }
    auto call = std::make_shared<SvcCall>();
    auto cmd = std::make_shared<Ipc::SetSvcCfg>(call, std::move(settings), true);
    // Two different failures: run() tells that the command did not get through, err() that the
    // service answered with a refusal.
    if (const std::string failure = call->run(proxy, cmd); !failure.empty())
        throw Failure("sending the enrolment failed: " + failure);
    if (!cmd->err().empty())
        throw Failure("the service refused the enrolment: " + cmd->err());
    // Parts must not be sent while the service restarts, so this returns only once it reports
    // itself registered.
    awaitRestarted([&] { return isRegistered(proxy); }, "itself enrolled");
    std::cout << "The service is enrolled as node " << nodeId << "." << std::endl;
}

// Stores one part of one node and reads it back; false when the node has no such part.
template <class PartT, class SetCmd, class GetCmd>
bool seedPart(Ipc::SvcProxy& proxy, const std::string& node, const json::Object& parts)
{
    const std::string name = PartT::PART_NAME;
    if (!parts.hasField(name))
        return false;
    const json::Value data = parts[name].deepCopy();
    const std::string where = "part \"" + name + "\" of " + node;
    {
        auto call = std::make_shared<SvcCall>();
        auto set = std::make_shared<SetCmd>(call);
        json::Object request;
        // For a part named "app" the id reads "app/u=ann/o=sales/a=acme".
        request["id"] = name + "/" + node;
        // A second copy, so that the request shares no nodes with `data`, which is still read
        // after the command has been sent.
        request["data"] = data.deepCopy();
        set->deserializeReq(request);
        if (const std::string failure = call->run(proxy, set); !failure.empty())
            throw Failure("storing " + where + " failed: " + failure);
    }
    auto call = std::make_shared<SvcCall>();
    // Inherited values are left out: one coming from a parent node could otherwise pass for the
    // value just stored.
    auto get = std::make_shared<GetCmd>(call, Cfg::Id(node, false), Ipc::Inherited::Exclude, Ipc::IdMatch::Exact);
    if (const std::string failure = call->run(proxy, get); !failure.empty())
        throw Failure("reading " + where + " back failed: " + failure);
    if (get->ids().size() != 1 || get->ids().front().str() != node)
        throw Failure("the service does not find " + node + " after storing its " + name);
    if (!holds(get->part(), data))
        throw Failure("the service answers " + where + " as " + get->part().dump() + ", stored was " + data.dump());
    return true;
}

} // namespace

void seedCfg(Ipc::SvcProxy& proxy, const std::string& fixtureFile)
{
    const json::Object fixture = readFixture(fixtureFile);
    // A service already registered keeps its enrolment, and the fixture's "node_id" is then not
    // used.
    if (fixture["svc_registered"].asBoolSafe() && !isRegistered(proxy))
        enrol(proxy, fixture.hasField("node_id") ? fixture["node_id"].asInt() : 1);
    const json::Object nodes = fixture["nodes"].asObjectSafe();
    for (auto it = nodes.begin(); it != nodes.end(); ++it) {
        const std::string node = it.key();
        const json::Object parts = it.value().asObjectSafe();
        // Each call adds 1 for a part stored and 0 for one the node lacks. A part is sent only if
        // it has a line here, so a new kind of part needs its own.
        int stored = 0;
        stored += seedPart<Cfg::App, Ipc::SetAppCfg, Ipc::GetAppCfg>(proxy, node, parts);
        stored += seedPart<Cfg::Reg, Ipc::SetRegCfg, Ipc::GetRegCfg>(proxy, node, parts);
        stored += seedPart<Cfg::Inet, Ipc::SetInetCfg, Ipc::GetInetCfg>(proxy, node, parts);
        stored += seedPart<Cfg::Presets, Ipc::SetPresetsCfg, Ipc::GetPresetsCfg>(proxy, node, parts);
        stored += seedPart<Cfg::Profiles, Ipc::SetProfilesCfg, Ipc::GetProfilesCfg>(proxy, node, parts);
        stored += seedPart<Cfg::PO, Ipc::SetPOCfg, Ipc::GetPOCfg>(proxy, node, parts);
        stored += seedPart<Cfg::Departments, Ipc::SetDepsCfg, Ipc::GetDepsCfg>(proxy, node, parts);
        std::cout << "seeded: " << node << " (" << stored << " parts)" << std::endl;
    }
}

} // namespace vldemo
