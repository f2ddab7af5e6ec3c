/*
 * Parses, normalises, compares and rearranges node ids held as one string, and converts them to
 * and from JSON token arrays. Typed-in text passes through normalize once; the other constructors
 * and the methods that derive new ids keep their text unchecked, so they depend on well-formed
 * input. Most methods work directly on '/' positions. Two special values run through the code: the
 * empty string is the global root and has no tokens, while a leading '/' marks an invalid id.
 * CfgNodeId mirrors them as the empty array and an array of one empty string.
 */
#include "servicelib/cfg/CfgId.h"

#include <algorithm>

namespace Cfg {

namespace {

// The code below uses these literals rather than the exported std::string constants, so
// that an Id built during another library's static initialisation is still correct.
constexpr std::string_view kUser = "u=";
constexpr std::string_view kOrgOu = "o=";
constexpr std::string_view kAccount = "a=";
constexpr std::string_view kInvalid = "/";
constexpr char kDelim = Id::CFG_ID_DELIM;

// A token is typed when a '=' occurs in it after its first character.
bool isTyped(std::string_view token) noexcept
{
    // "=x" is therefore untyped, while "x=" is typed with an empty name.
    return token.size() > 1 && token.find(Id::TYPE_SYMBOL, 1) != std::string_view::npos;
}

// The tokens of a non-empty id, split at every '/', empty ones kept.
std::vector<std::string_view> split(std::string_view id)
{
    // The views point into the caller's text, which must outlive them. "u=joe/" gives "u=joe" and
    // an empty last token.
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = id.find(kDelim, start);
        if (slash == std::string_view::npos) {
            parts.push_back(id.substr(start));
            return parts;
        }
        parts.push_back(id.substr(start, slash - start));
        start = slash + 1;
    }
}

// Normalises a typed-in id. Returns the invalid id for input that names no node: only
// '/' characters, or an empty token between two '/'. A trailing '/' is the global-root
// marker and is kept, so normalising twice changes nothing.
std::string normalize(std::string_view in)
{
    if (in.empty())
        return std::string();
    const std::size_t first = in.find_first_not_of(kDelim);
    if (first == std::string_view::npos)
        return std::string(kInvalid);
    // Leading '/' characters are dropped rather than rejected: "//joe" is read as "joe".
    in.remove_prefix(first);

    std::vector<std::string_view> parts = split(in);
    const bool underGlobalRoot = parts.back().empty();
    if (underGlobalRoot)
        parts.pop_back();
    // The one trailing empty token is already removed, so an empty one left here lay between two
    // '/': "joe//" ends up invalid, "joe/" does not.
    if (std::any_of(parts.begin(), parts.end(), [](std::string_view t) { return t.empty(); }))
        return std::string(kInvalid);

    std::string out;
    // Room for a two-character prefix on each token and one closing '/'.
    out.reserve(in.size() + 2 * parts.size() + 1);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::string_view token = parts[i];
        if (i > 0)
            out += kDelim;
        if (i == 0) {
            if (!token.starts_with(kUser) && !isTyped(token))
                out += kUser;
        } else if (!isTyped(token)) {
            // The topmost token of a path under an account names the account; a path that
            // ends at the global root holds no account.
            const bool last = i + 1 == parts.size();
            // "joe/sales/acme" becomes u=joe/o=sales/a=acme, but "joe/sales/" becomes
            // u=joe/o=sales/ because its trailing '/' rules out an account.
            out += last && !underGlobalRoot ? kAccount : kOrgOu;
        }
        out += token;
    }
    // A path without an account hangs under the global root, so the '/' is added even when it was
    // not typed: "joe" becomes u=joe/.
    if (underGlobalRoot || out.find(kAccount) == std::string::npos)
        out += kDelim;
    return out;
}

// Compares two tokens as unsigned bytes; a prefix sorts first.
int compareTokens(std::string_view a, std::string_view b) noexcept
{
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        // Plain char may be signed; the casts give the same order on every platform, with bytes
        // from 0x80 up after ASCII.
        const auto ca = static_cast<unsigned char>(a[i]);
        const auto cb = static_cast<unsigned char>(b[i]);
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

// Walks the tokens of an id from the last towards the first.
class ReverseTokens {
public:
    // An empty id is done at once and yields no token, unlike u=joe/, which first yields an empty
    // one.
    explicit ReverseTokens(std::string_view id) : id_(id), end_(id.size()), done_(id.empty()) {}

    bool done() const noexcept { return done_; }
    std::string_view next() noexcept
    {
        // Once a leading '/' has been consumed end_ is 0, and end_ - 1 would wrap round and search
        // the whole id again without end.
        const std::size_t slash = end_ == 0 ? std::string_view::npos : id_.rfind(kDelim, end_ - 1);
        if (slash == std::string_view::npos) {
            done_ = true;
            return id_.substr(0, end_);
        }
        std::string_view token = id_.substr(slash + 1, end_ - slash - 1);
        end_ = slash;
        return token;
    }

private:
    std::string_view id_;
    std::size_t end_;
    bool done_;
};

} // namespace

const std::string Id::RESERVED_SYMBS = "/=";
const std::string Id::USER_PREFIX(kUser);
const std::string Id::ORG_OU_PREFIX(kOrgOu);
const std::string Id::ACCOUNT_PREFIX(kAccount);
const std::string Id::INVALID_ID(kInvalid);
const std::string CfgNodeId::NODE_ID_FLD_NAME = "id";

Id::Id() : id_(kInvalid) {}

// A null pointer is read as empty text and so gives the global root, not the invalid id.
Id::Id(const char* id) : id_(id ? id : "")
{
    chkFixId();
}

Id::Id(std::string id, bool normalize) : id_(std::move(id))
{
    if (normalize)
        chkFixId();
}

Id::Id(const std::string& token, const Id& parent)
{
    if (!isTyped(token))
        id_ = kUser;
    id_ += token;
    // The global root adds no '/', so its child joe is stored as u=joe.
    if (!parent.id_.empty()) {
        id_ += kDelim;
        id_ += parent.id_;
    }
}

Id::Id(const std::vector<std::string>& tokens)
{
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (i > 0)
            id_ += kDelim;
        id_ += tokens[i];
    }
}

Id::Id(const json::Value& value) : id_(value.isString() ? value.asString() : std::string(kInvalid)) {}

void Id::chkFixId()
{
    id_ = normalize(id_);
}

bool Id::operator<(const Id& other) const noexcept
{
    ReverseTokens mine(id_);
    ReverseTokens theirs(other.id_);
    while (!mine.done() && !theirs.done()) {
        // The topmost tokens are compared first: u=joe/ sorts before u=bob/a=acme because its
        // empty last token precedes a=acme.
        const int c = compareTokens(mine.next(), theirs.next());
        if (c != 0)
            return c < 0;
    }
    // All compared tokens were equal, so the id that ran out first is the ancestor and sorts
    // first. Equal ids run out together and give false, as a strict ordering requires.
    return mine.done() && !theirs.done();
}

bool Id::hasUserStr(std::string_view id) noexcept
{
    return id.starts_with(kUser);
}

bool Id::isForAccount() const noexcept
{
    return std::string_view(id_).starts_with(kAccount);
}

bool Id::accountLevelOrBelow() const noexcept
{
    return id_.find(kAccount) != std::string::npos;
}

std::string Id::tokenName(std::string_view prefix) const
{
    const std::size_t at = id_.find(prefix);
    if (at == std::string::npos)
        return std::string();
    // For "a=" in u=joe/o=sales/a=acme the match is at 14 and the name starts at 16; with no '/'
    // after it, the name runs to the end.
    const std::size_t start = at + prefix.size();
    const std::size_t end = id_.find(kDelim, start);
    return id_.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

Id Id::parent() const
{
    const std::size_t slash = id_.find(kDelim);
    if (slash == std::string::npos)
        return Id();
    // For u=joe/ nothing follows the '/', so the parent is the global root; a=acme has no '/' and
    // gives the invalid id above.
    return Id(id_.substr(slash + 1), false);
}

std::vector<Id> Id::allIds() const
{
    std::vector<Id> ids;
    ids.emplace_back(*this);
    if (id_.empty())
        return ids;
    for (std::size_t slash = id_.find(kDelim); slash != std::string::npos; slash = id_.find(kDelim, slash + 1))
        ids.emplace_back(id_.substr(slash + 1), false);
    // An id ending in '/' has already produced the global root as its last suffix in the loop;
    // adding it here again would duplicate it.
    if (id_.back() != kDelim)
        ids.emplace_back(std::string(), false);
    return ids;
}

bool Id::isParentOf(const Id& other) const noexcept
{
    // Besides ruling out equal ids, this keeps the size subtraction below from wrapping.
    if (id_.size() >= other.id_.size())
        return false;
    if (id_.empty())
        return true;
    const std::size_t at = other.id_.find(id_);
    if (at != other.id_.size() - id_.size())
        return false;
    // A match inside a token (o=sales/a=acme in u=joe/xo=sales/a=acme) names another node.
    return at == 0 || other.id_[at - 1] == kDelim;
}

bool Id::hasSameParent(const Id& other) const noexcept
{
    const std::size_t mine = id_.find(kDelim);
    const std::size_t theirs = other.id_.find(kDelim);
    // Two accounts such as a=acme and a=beta have no '/' and do not count as siblings, while
    // u=joe/ and o=sales/ do.
    if (mine == std::string::npos || theirs == std::string::npos)
        return false;
    return std::string_view(id_).substr(mine + 1) == std::string_view(other.id_).substr(theirs + 1);
}

Id Id::withChangedParent(const Id& newParent, const Id& oldParent) const
{
    std::string moved;
    if (oldParent.valid()) {
        // The '/' before the old parent stays: u=joe/o=sales/a=acme without its last 14 characters
        // is u=joe/, ready for the new parent. The min stops the length from wrapping when
        // oldParent is longer than this id.
        moved = id_.substr(0, id_.size() - std::min(id_.size(), oldParent.id_.size()));
    } else {
        const std::size_t slash = id_.find(kDelim);
        moved = slash == std::string::npos ? id_ + kDelim : id_.substr(0, slash + 1);
    }
    moved += newParent.id_;
    return Id(std::move(moved), false);
}

std::vector<std::string> Id::tokens() const
{
    std::vector<std::string> out;
    // split would return one empty token for the global root, which has to have none.
    if (id_.empty())
        return out;
    for (std::string_view t : split(id_))
        out.emplace_back(t);
    return out;
}

std::size_t Id::tokensSize() const noexcept
{
    if (id_.empty())
        return 0;
    // A trailing '/' counts as a token, as in tokens(): u=joe/ has two.
    return static_cast<std::size_t>(std::count(id_.begin(), id_.end(), kDelim)) + 1;
}

std::string Id::token(std::size_t i) const
{
    if (id_.empty())
        return std::string();
    std::size_t start = 0;
    for (std::size_t k = 0; k < i; ++k) {
        const std::size_t slash = id_.find(kDelim, start);
        if (slash == std::string::npos)
            return std::string();
        start = slash + 1;
    }
    const std::size_t end = id_.find(kDelim, start);
    // After a trailing '/' start equals the size, which substr accepts and answers with an empty
    // string.
    return id_.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::pair<Id::TokenType, std::string> Id::parseToken(std::string_view token)
{
    const std::size_t eq = token.find(TYPE_SYMBOL);
    if (eq == std::string_view::npos)
        return {UNTYPED, std::string(token)};
    // Only the first '=' separates, so "o=x=y" has the name "x=y". A '=' in first place also
    // counts here, unlike in isTyped: "=x" is an ORG_OU named "x".
    const std::string_view prefix = token.substr(0, eq + 1);
    const TokenType type = prefix == kUser ? USER : prefix == kAccount ? ACCOUNT : ORG_OU;
    return {type, std::string(token.substr(eq + 1))};
}

std::string Id::strTokenType(std::string_view token)
{
    const std::size_t eq = token.find(TYPE_SYMBOL);
    return eq == std::string_view::npos ? std::string() : std::string(token.substr(0, eq + 1));
}

bool Id::isValidTokenName(std::string_view name) noexcept
{
    return name.find_first_of("/=") == std::string_view::npos;
}

CfgNodeId::CfgNodeId() = default;

CfgNodeId::CfgNodeId(const json::Value& value) : tokens_(value.asArray()) {}

CfgNodeId::CfgNodeId(const Id& id)
{
    if (id.invalid()) {
        tokens_.push_back(json::Value(""));
        return;
    }
    // The global root adds no elements, and u=joe/ keeps its empty last token, so asCfgId can
    // restore the trailing '/'.
    for (const std::string& t : id.tokens())
        tokens_.push_back(json::Value(t));
}

bool CfgNodeId::valid() const
{
    // The size is checked first, so a longer array is never asked for its strings.
    return !(tokens_.size() == 1 && tokens_[0].asString().empty());
}

Id CfgNodeId::asCfgId() const
{
    if (tokens_.empty())
        return Id(std::string(), false);
    // Joining the single empty string would give the global root, so the invalid id has to be
    // returned before the loop.
    if (!valid())
        return Id();
    std::string joined;
    for (std::uint64_t i = 0; i < tokens_.size(); ++i) {
        if (i > 0)
            joined += Id::CFG_ID_DELIM;
        joined += tokens_[i].asString();
    }
    return Id(std::move(joined), false);
}

bool CfgNodeId::isParentOf(const CfgNodeId& other) const
{
    const std::uint64_t mine = tokens_.size();
    const std::uint64_t theirs = other.tokens_.size();
    if (mine >= theirs)
        return false;
    for (std::uint64_t i = 0; i < mine; ++i) {
        // The arrays are aligned at their ends: with 1 and 3 elements, element 0 is compared with
        // element 2. Whole tokens are compared, so no boundary check is needed as in
        // Id::isParentOf.
        if (tokens_[i] != other.tokens_[theirs - mine + i])
            return false;
    }
    return true;
}

} // namespace Cfg
