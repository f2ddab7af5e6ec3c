#pragma once

#include "servicelib/cfg/CfgId.h"

#include <string>
#include <vector>

// The key under which one configuration part of one node is stored: the part's name,
// '/', and the node id's text (app/a=x). The node id is taken from the text after the
// first '/' when asked for; a text without '/' has the invalid id.
class CfgPartKey {
public:
    CfgPartKey() = default;
    CfgPartKey(const std::string& partName, const Cfg::Id& id) : key_(partName + '/' + id.str()) {}
    explicit CfgPartKey(std::string key) : key_(std::move(key)) {}

    const std::string& str() const noexcept { return key_; }
    Cfg::Id cfgId() const;
    // The keys of the same part for the node and each of its ancestors, nearest first,
    // the global root's last: a node's part combined with its parents' is read from
    // these. Empty for a key without a node id.
    std::vector<CfgPartKey> inheritanceKeys() const;

    bool operator==(const CfgPartKey& other) const noexcept { return key_ == other.key_; }

private:
    std::string key_;
};
