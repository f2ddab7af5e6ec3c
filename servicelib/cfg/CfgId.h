#pragma once

#include "shared/foundation/Json.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Node ids of the configuration tree.
//
// A node id spells the path from a node up to the top of its hierarchy, the node first,
// tokens separated by '/': u=joe/o=sales/a=acme is the user joe in the unit sales of
// the account acme. A typed token is a prefix ("u=" user, "o=" organisational unit,
// "a=" account) and a name; names never contain '/' or '='. A node under no account
// hangs under the global root and its id ends with '/' (u=joe/, o=sales/). The empty id
// is the global root; "/" (and every other id beginning with '/') is invalid.
//
// Cfg::Id never throws of its own and never reads outside its string.
namespace Cfg {

class Id {
public:
    enum TokenType { USER = 0, ACCOUNT = 1, ORG_OU = 2, UNTYPED = 3 };

    static constexpr char TYPE_SYMBOL = '=';
    static constexpr char CFG_ID_DELIM = '/';
    static const std::string RESERVED_SYMBS; // "/="
    static const std::string USER_PREFIX;    // "u="
    static const std::string ORG_OU_PREFIX;  // "o="
    static const std::string ACCOUNT_PREFIX; // "a="
    static const std::string INVALID_ID;     // "/"

    // The invalid id.
    Id();
    // A typed-in id, normalised (joe/sales/acme becomes u=joe/o=sales/a=acme).
    Id(const char* id);
    // The text as it stands, or normalised when normalize is true.
    Id(std::string id, bool normalize);
    // The child named token under parent: "u=" is put in front of a token without a
    // '=' after its first character; a child of the global root is the token alone.
    Id(const std::string& token, const Id& parent);
    // The tokens joined with '/', unchecked; no tokens give the global root.
    explicit Id(const std::vector<std::string>& tokens);
    // A JSON string as it stands; any other value gives the invalid id.
    explicit Id(const json::Value& value);

    const std::string& str() const noexcept { return id_; }
    json::Value serialize() const { return json::Value(id_); }

    bool operator==(const Id& other) const noexcept { return id_ == other.id_; }
    bool operator!=(const Id& other) const noexcept { return id_ != other.id_; }
    // Hierarchical order: tokens compared as unsigned bytes from the last token towards
    // the first, so an ancestor sorts before each of its descendants and ids under the
    // global root (empty last token) before ids under an account.
    bool operator<(const Id& other) const noexcept;

    bool invalid() const noexcept { return !id_.empty() && id_.front() == CFG_ID_DELIM; }
    bool valid() const noexcept { return !invalid(); }
    bool isGlobalRoot() const noexcept { return id_.empty(); }
    // True when the id has no second token or its second token is the empty one after a
    // trailing '/' (a=acme, o=sales/ and the global root).
    bool isHierarchyRoot() const { return token(1).empty(); }
    bool isForUser() const noexcept { return hasUserStr(id_); }
    static bool hasUserStr(std::string_view id) noexcept;
    // A node that can have children (also the global root).
    bool isParentId() const noexcept { return isParentIdStr(id_); }
    static bool isParentIdStr(std::string_view id) noexcept { return !hasUserStr(id); }
    bool isForAccount() const noexcept;
    bool accountLevelOrBelow() const noexcept;
    // The name after the first "a=" ("u=") up to the next '/'; "" when there is none.
    std::string accountName() const { return tokenName(ACCOUNT_PREFIX); }
    std::string userName() const { return tokenName(USER_PREFIX); }

    // The part after the first '/'; the invalid id when there is none.
    Id parent() const;
    // The id, then every ancestor nearest first, the global root always last.
    std::vector<Id> allIds() const;
    // This id is a proper ancestor of other: the global root of every non-empty id;
    // otherwise other ends in this id on a token boundary (the match starts other or
    // follows '/') and this id occurs nowhere earlier in other.
    bool isParentOf(const Id& other) const noexcept;
    bool isParentOrEqual(const Id& other) const noexcept { return *this == other || isParentOf(other); }
    // Both ids have a '/' and the same part after their first '/'.
    bool hasSameParent(const Id& other) const noexcept;
    // The id of this node moved from oldParent to newParent. A valid oldParent is cut off
    // the end by its length (not compared); an invalid one keeps this id up to its first
    // '/' (adding one when there is none).
    Id withChangedParent(const Id& newParent, const Id& oldParent) const;

    // The id split at every '/', empty tokens kept; none for the global root.
    std::vector<std::string> tokens() const;
    std::size_t tokensSize() const noexcept;
    // Token i (0 = the node itself); "" past the last.
    std::string token(std::size_t i) const;

    // The type and name of a token: the prefix up to the first '=' decides ("u=" user,
    // "a=" account, any other organisational unit); no '=' gives UNTYPED and the whole
    // token as the name.
    static std::pair<TokenType, std::string> parseToken(std::string_view token);
    // The prefix up to and including the first '='; "" when there is none.
    static std::string strTokenType(std::string_view token);
    static bool isValidTokenName(std::string_view name) noexcept;

private:
    std::string tokenName(std::string_view prefix) const;
    void chkFixId();

    std::string id_;
};

// The same path as a JSON array of its tokens, node first. The empty array is the
// global root; the array holding one empty string is the invalid id. The array is
// shared with the value it was made from, as JSON handles are.
class CfgNodeId {
public:
    // The key under which a node id travels inside a JSON object.
    static const std::string NODE_ID_FLD_NAME; // "id"

    // The global root.
    CfgNodeId();
    // The value viewed as an array; throws json::Exc when it is not one.
    explicit CfgNodeId(const json::Value& value);
    explicit CfgNodeId(const Id& id);

    const json::Array& serialize() const noexcept { return tokens_; }

    bool operator==(const CfgNodeId& other) const { return tokens_ == other.tokens_; }
    bool operator!=(const CfgNodeId& other) const { return !(*this == other); }

    // False only for one element that is the empty string; throws json::Exc when that
    // one element is not a string.
    bool valid() const;
    // The elements joined with '/' (each must be a string, else json::Exc).
    Id asCfgId() const;
    // This array is shorter than other and equals other's last elements.
    bool isParentOf(const CfgNodeId& other) const;

private:
    json::Array tokens_;
};

} // namespace Cfg
