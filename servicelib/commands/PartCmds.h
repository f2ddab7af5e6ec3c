#pragma once

#include "servicelib/cfg/App.h"
#include "servicelib/cfg/CfgId.h"
#include "servicelib/cfg/Presets.h"
#include "servicelib/cfg/SmallParts.h"
#include "servicelib/commands/CfgPartKey.h"
#include "servicelib/commands/CmdProcessorVLSvcI.h"
#include "servicelib/commands/CmdVLSvcBase.h"

#include <string>
#include <vector>

namespace Ipc {

// The two flags of a get-part request, as types of their own so that they cannot be
// swapped at a call site.
enum class Inherited : bool { Include = false, Exclude = true };
enum class IdMatch : bool { Exact = false, Prefix = true };

// Reads one configuration part of one node (or of every node whose id begins with a
// text) from the service.
//
// Request {"id": node id text, "no_inherited": true, "partial_id": true} (flags only when
// set); the reader also takes the id as its token array. Response {"ids": [id texts], PART_NAME: part object}; the part only when exactly
// one id was found. A response without an "ids" array, or with one id and no part
// object, fails to read.
template <class PartT, unsigned char Tag>
class GetPartTmpl : public CmdVLSvcBase {
public:
    static constexpr unsigned char TAG = Tag;

    GetPartTmpl(std::shared_ptr<CmdProcessorI> processor, Cfg::Id id, Inherited inherited,
                IdMatch match = IdMatch::Exact)
        : CmdVLSvcBase(Tag, std::move(processor)),
          noInherited_(inherited == Inherited::Exclude),
          partialId_(match == IdMatch::Prefix)
    {
        ids_.push_back(std::move(id));
    }
    explicit GetPartTmpl(std::shared_ptr<CmdProcessorI> processor) : CmdVLSvcBase(Tag, std::move(processor)) {}
    GetPartTmpl(const GetPartTmpl& other) = default;
    GetPartTmpl(GetPartTmpl&& other) = default;
    ~GetPartTmpl() override = default;

    const char* name() const override { return PartT::PART_NAME.c_str(); }
    void accept(CmdProcessorVLSvcI& processor) override;

    json::Object serializeReq() const override
    {
        json::Object req;
        req["id"] = ids_.empty() ? Cfg::Id::INVALID_ID : ids_.front().str();
        if (noInherited_)
            req["no_inherited"] = true;
        if (partialId_)
            req["partial_id"] = true;
        return req;
    }

    void deserializeReq(const json::Object& req) override
    {
        ids_.push_back(readNodeId(req["id"]));
        noInherited_ = req["no_inherited"].asBoolSafe();
        partialId_ = req["partial_id"].asBoolSafe();
    }

    json::Object serializeResp() const override
    {
        json::Object resp;
        json::Array ids;
        for (const Cfg::Id& id : ids_)
            ids.push_back(id.str());
        resp["ids"] = ids;
        if (ids_.size() == 1)
            resp[PartT::PART_NAME] = part_;
        return resp;
    }

    void deserializeResp(const json::Object& resp) override
    {
        std::vector<Cfg::Id> ids;
        const json::Value list = resp["ids"]; // asArray refers into it
        for (const json::Value& id : list.asArray())
            ids.emplace_back(id);
        json::Object part;
        if (ids.size() == 1)
            part = resp[PartT::PART_NAME].asObject();
        ids_ = std::move(ids);
        part_ = std::move(part);
    }

    const std::vector<Cfg::Id>& ids() const noexcept { return ids_; }
    const json::Object& part() const noexcept { return part_; }
    bool noInherited() const noexcept { return noInherited_; }
    bool partialId() const noexcept { return partialId_; }

    // The serving end fills these before it answers.
    void setResp(std::vector<Cfg::Id> ids, json::Object part)
    {
        ids_ = std::move(ids);
        part_ = std::move(part);
    }

private:
    // The id as text, or as the token array (node first) that some senders write; any
    // other value, or an array holding more than strings, is the invalid id.
    static Cfg::Id readNodeId(const json::Value& id)
    {
        if (!id.isArray())
            return Cfg::Id(id);
        try {
            return Cfg::CfgNodeId(id).asCfgId();
        } catch (const json::Exc&) {
            return Cfg::Id();
        }
    }

    std::vector<Cfg::Id> ids_;
    json::Object part_;
    bool noInherited_ = false;
    bool partialId_ = false;
};

// Stores one configuration part of one node on the service.
//
// Request {"id": part key text, "data": part object, "opsdesk_config": true} ("data"
// only when there is a part, the flag only when set); the answer is empty. Note the
// "id" is the whole key (app/a=x), not the node id.
template <class PartT, unsigned char Tag>
class SetPartTmpl : public CmdVLSvcBase {
public:
    static constexpr unsigned char TAG = Tag;

    SetPartTmpl(std::shared_ptr<CmdProcessorI> processor, const Cfg::Id& id, const PartT& part,
                bool fromOpsDesk = false)
        : CmdVLSvcBase(Tag, std::move(processor)),
          key_(PartT::PART_NAME, id),
          data_(part.serialize()),
          fromOpsDesk_(fromOpsDesk)
    {
    }
    explicit SetPartTmpl(std::shared_ptr<CmdProcessorI> processor) : CmdVLSvcBase(Tag, std::move(processor)) {}
    SetPartTmpl(const SetPartTmpl& other) = default;
    SetPartTmpl(SetPartTmpl&& other) = default;
    ~SetPartTmpl() override = default;

    // "\"Set <part>\"": the quotes are part of the name.
    const char* name() const override
    {
        static const std::string setName = "\"Set " + PartT::PART_NAME + "\"";
        return setName.c_str();
    }
    void accept(CmdProcessorVLSvcI& processor) override;

    json::Object serializeReq() const override
    {
        json::Object req;
        req["id"] = key_.str();
        if (hasData())
            req["data"] = data_;
        if (fromOpsDesk_)
            req["opsdesk_config"] = true;
        return req;
    }

    void deserializeReq(const json::Object& req) override
    {
        key_ = CfgPartKey(req["id"].asString());
        data_ = req["data"];
        fromOpsDesk_ = req["opsdesk_config"].asBoolSafe();
    }

    const CfgPartKey& key() const noexcept { return key_; }
    // The part's JSON; an empty or null value when the part had nothing to write.
    const json::Value& data() const noexcept { return data_; }
    bool hasData() const noexcept { return !data_.isEmpty() && !data_.isNull(); }
    bool fromOpsDesk() const noexcept { return fromOpsDesk_; }

private:
    CfgPartKey key_;
    json::Value data_;
    bool fromOpsDesk_ = false;
};

extern template class GetPartTmpl<Cfg::App, 3>;
extern template class GetPartTmpl<Cfg::Reg, 4>;
extern template class GetPartTmpl<Cfg::Inet, 5>;
extern template class GetPartTmpl<Cfg::Presets, 6>;
extern template class GetPartTmpl<Cfg::Profiles, 7>;
extern template class GetPartTmpl<Cfg::PO, 8>;
extern template class GetPartTmpl<Cfg::Departments, 9>;
extern template class SetPartTmpl<Cfg::App, 10>;
extern template class SetPartTmpl<Cfg::Reg, 11>;
extern template class SetPartTmpl<Cfg::Inet, 12>;
extern template class SetPartTmpl<Cfg::Presets, 13>;
extern template class SetPartTmpl<Cfg::Profiles, 14>;
extern template class SetPartTmpl<Cfg::PO, 15>;
extern template class SetPartTmpl<Cfg::Departments, 16>;

} // namespace Ipc
