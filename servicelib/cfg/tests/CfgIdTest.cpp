// Node ids: normalisation of typed-in ids, the ancestor relations, moving a node, the
// hierarchical order and the array form.
#include "servicelib/cfg/CfgId.h"
#include "servicelib/cfg/tests/CfgTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using Cfg::CfgNodeId;
using Cfg::Id;

namespace {

// The false turns normalisation off, so the id keeps exactly the text given, even one that
// normalising would change.
Id raw(const std::string& s)
{
    return Id(s, false);
}

// Gives the ids as text, so that a whole list can be compared at once, order included.
std::vector<std::string> strs(const std::vector<Id>& ids)
{
    std::vector<std::string> out;
    for (const Id& id : ids)
        out.push_back(id.str());
    return out;
}

// A token without a type gets one from its place: the first becomes u=, the last a=, those between
// o=. A token that already has a type keeps it, and a leading slash is dropped.
TEST(CfgId, Normalisation)
{
    struct Case {
        const char* input;
        const char* expected;
    };
    // A lone token that is not an account gets a closing slash, which marks a node directly below
    // the global root: "joe" becomes "u=joe/", but "a=acme" stays. With the slash already there,
    // "joe/sales/" has an empty last token, so sales becomes o= and not a=. An empty token
    // anywhere else makes the whole id "/".
    const Case cases[] = {
        {"", ""},
        {"joe", "u=joe/"},
        {"joe/acme", "u=joe/a=acme"},
        {"/joe/sales/acme", "u=joe/o=sales/a=acme"},
        {"o=sales", "o=sales/"},
        {"a=acme", "a=acme"},
        {"u=joe/o=sales/a=acme", "u=joe/o=sales/a=acme"},
        {"x=1/y", "x=1/a=y"},
        {"joe/sales/", "u=joe/o=sales/"},
        // The global-root marker stays, so a normalised id is normalised.
        {"u=joe/", "u=joe/"},
        {"o=sales/", "o=sales/"},
        // Input that names no node.
        {"/", "/"},
        {"//", "/"},
        {"///", "/"},
        {"joe//acme", "/"},
        {"u=joe//", "/"},
        // '=' as the first character does not type a token.
        {"=joe", "u==joe/"},
        {"joe/=x", "u=joe/a==x"},
        {"xu=joe/acme", "xu=joe/a=acme"},
    };
    for (const Case& c : cases) {
        const Id once(c.input);
        EXPECT_EQ(once.str(), c.expected) << c.input;
        EXPECT_EQ(Id(std::string(c.input), true), once) << c.input;
        // Normalising a second time must change nothing; otherwise an id that is stored and read
        // again could name another node.
        EXPECT_EQ(Id(once.str().c_str()), once) << c.input << " normalised twice";
    }
    EXPECT_EQ(Id(std::string("joe"), false).str(), "joe");
}

TEST(CfgId, Constructors)
{
    EXPECT_TRUE(Id().invalid());
    // A default id is invalid, while an id made from an empty text is the valid global root.
    EXPECT_EQ(Id().str(), Id::INVALID_ID);
    EXPECT_TRUE(Id("").valid());
    EXPECT_TRUE(Id("").isGlobalRoot());

    struct Child {
        const char* token;
        const char* parent;
        const char* expected;
    };
    // An untyped token becomes a user. With an empty parent no slash is added, so the result is
    // "u=joe" and not the normalised "u=joe/".
    const Child children[] = {
        {"joe", "a=acme", "u=joe/a=acme"},
        {"o=hr", "a=acme", "o=hr/a=acme"},
        {"joe", "", "u=joe"},
        {"=x", "a=acme", "u==x/a=acme"},
    };
    for (const Child& c : children)
        EXPECT_EQ(Id(std::string(c.token), raw(c.parent)).str(), c.expected) << c.token << " under " << c.parent;

    // Tokens are joined with slashes, so an empty last token produces the closing slash.
    EXPECT_EQ(Id(std::vector<std::string>{"u=joe", ""}).str(), "u=joe/");
    EXPECT_EQ(Id(std::vector<std::string>{}).str(), "");
    // A JSON text is taken without normalising; any other JSON type tried here gives an invalid id
    // and does not throw.
    EXPECT_EQ(Id(json::Value("joe")).str(), "joe");
    EXPECT_TRUE(Id(json::Value(3)).invalid());
    EXPECT_TRUE(Id(json::Value()).invalid());
    EXPECT_EQ(raw("u=joe/a=acme").serialize(), json::Value("u=joe/a=acme"));
}

TEST(CfgId, Predicates)
{
    struct Case {
        const char* id;
        bool invalid, globalRoot, hierarchyRoot, forUser, parentId, forAccount, accountOrBelow;
        const char* account;
        const char* user;
    };
    // An id that starts with a slash is invalid, yet other predicates can still hold for it, so
    // callers have to test validity separately. The first token decides between user and parent,
    // the last one names the account. "u=joe/" and "a=acme" are both hierarchy roots, having no
    // named node above them.
    const Case cases[] = {
        {"", false, true, true, false, true, false, false, "", ""},
        {"/", true, false, true, false, true, false, false, "", ""},
        {"/x", true, false, false, false, true, false, false, "", ""},
        {"a=acme", false, false, true, false, true, true, true, "acme", ""},
        {"o=sales/", false, false, true, false, true, false, false, "", ""},
        {"u=joe/", false, false, true, true, false, false, false, "", "joe"},
        {"u=joe/o=sales/a=acme", false, false, false, true, false, false, true, "acme", "joe"},
        {"u=joe/o=sales/", false, false, false, true, false, false, false, "", "joe"},
        {"o=sales/a=acme", false, false, false, false, true, false, true, "acme", ""},
    };
    for (const Case& c : cases) {
        const Id id = raw(c.id);
        EXPECT_EQ(id.invalid(), c.invalid) << c.id;
        EXPECT_EQ(id.valid(), !c.invalid) << c.id;
        EXPECT_EQ(id.isGlobalRoot(), c.globalRoot) << c.id;
        EXPECT_EQ(id.isHierarchyRoot(), c.hierarchyRoot) << c.id;
        EXPECT_EQ(id.isForUser(), c.forUser) << c.id;
        EXPECT_EQ(id.isParentId(), c.parentId) << c.id;
        EXPECT_EQ(id.isForAccount(), c.forAccount) << c.id;
        EXPECT_EQ(id.accountLevelOrBelow(), c.accountOrBelow) << c.id;
        EXPECT_EQ(id.accountName(), c.account) << c.id;
        EXPECT_EQ(id.userName(), c.user) << c.id;
    }
}

TEST(CfgId, TokensParentsAndAncestors)
{
    struct Case {
        const char* id;
        std::vector<std::string> tokens;
        const char* parent;
        std::vector<std::string> all;
    };
    // A closing slash counts as an empty last token, so "u=joe/" has two tokens. parent() gives
    // the invalid "/" for both the global root and an account, whereas allIds() does lead from the
    // account to the global root "".
    const Case cases[] = {
        {"", {}, "/", {""}},
        {"u=joe/o=sales/a=acme",
         {"u=joe", "o=sales", "a=acme"},
         "o=sales/a=acme",
         {"u=joe/o=sales/a=acme", "o=sales/a=acme", "a=acme", ""}},
        {"u=joe/", {"u=joe", ""}, "", {"u=joe/", ""}},
        {"a=acme", {"a=acme"}, "/", {"a=acme", ""}},
        {"o=a/o=b/", {"o=a", "o=b", ""}, "o=b/", {"o=a/o=b/", "o=b/", ""}},
    };
    for (const Case& c : cases) {
        const Id id = raw(c.id);
        EXPECT_EQ(id.tokens(), c.tokens) << c.id;
        EXPECT_EQ(id.tokensSize(), c.tokens.size()) << c.id;
        // Runs two positions past the last token: token() must give an empty string there and not
        // fail.
        for (std::size_t i = 0; i <= c.tokens.size() + 1; ++i)
            EXPECT_EQ(id.token(i), i < c.tokens.size() ? c.tokens[i] : "") << c.id << " token " << i;
        EXPECT_EQ(id.parent().str(), c.parent) << c.id;
        EXPECT_EQ(strs(id.allIds()), c.all) << c.id;
        // Each id of allIds is an ancestor of the ones before it.
        const std::vector<Id> all = id.allIds();
        for (std::size_t i = 1; i < all.size(); ++i)
            EXPECT_TRUE(all[i].isParentOf(all[i - 1])) << all[i].str() << " of " << all[i - 1].str();
    }
}

TEST(CfgId, Relations)
{
    struct Case {
        const char* a;
        const char* b;
        bool parentOf;
        bool sameParent;
    };
    // A parent has to match whole tokens: "a=acme" is the end of "u=joe/xa=acme" as text, but not
    // its ancestor. The global root is above the others but not above itself. Two users under one
    // account are siblings, and so are "u=joe/" and "o=hr/" under the global root; two accounts
    // are not, since parent() gives no valid id for them.
    const Case cases[] = {
        {"", "u=joe/", true, false},
        {"", "a=acme", true, false},
        {"", "", false, false},
        {"a=acme", "u=joe/a=acme", true, false},
        {"a=acme", "u=joe/o=sales/a=acme", true, false},
        {"a=acme", "a=acme", false, false},
        {"o=sales/a=acme", "u=joe/xo=sales/a=acme", false, false},
        {"a=acme", "u=joe/xa=acme", false, false},
        {"o=sales/", "u=joe/o=sales/", true, false},
        {"/", "u=joe/", false, true},
        {"u=joe/a=acme", "a=acme", false, false},
        {"u=joe/a=acme", "u=ann/a=acme", false, true},
        {"u=joe/", "o=hr/", false, true},
        {"a=acme", "a=other", false, false},
    };
    for (const Case& c : cases) {
        const Id a = raw(c.a);
        const Id b = raw(c.b);
        EXPECT_EQ(a.isParentOf(b), c.parentOf) << c.a << " parent of " << c.b;
        // Equality is the only thing this adds to isParentOf(), so the expected value is worked
        // out from the same row.
        EXPECT_EQ(a.isParentOrEqual(b), c.parentOf || a == b) << c.a << " parent or equal " << c.b;
        EXPECT_EQ(a.hasSameParent(b), c.sameParent) << c.a << " sibling of " << c.b;
    }
    EXPECT_TRUE(raw("a=acme").isParentOrEqual(raw("a=acme")));
}

TEST(CfgId, WithChangedParent)
{
    struct Case {
        const char* id;
        const char* newParent;
        Id oldParent;
        const char* expected;
    };
    // The old parent's text is taken off the end and the new one put there. For "u=joe/a=acme"
    // moved to the global root, removing "a=acme" leaves "u=joe/", and the empty new parent adds
    // nothing, so the closing slash remains. With an invalid old parent the first token is kept
    // and the rest replaced: "u=joe/a=old" gives "u=joe/a=acme".
    const Case cases[] = {
        {"u=joe/o=sales/a=acme", "o=hr/a=acme", raw("o=sales/a=acme"), "u=joe/o=hr/a=acme"},
        {"u=joe/", "a=acme", raw(""), "u=joe/a=acme"},
        {"u=joe", "a=acme", Id(), "u=joe/a=acme"},
        {"u=joe/a=old", "a=acme", Id(), "u=joe/a=acme"},
        {"u=joe/a=acme", "", raw("a=acme"), "u=joe/"},
        // An old parent longer than the id cuts no more than the id holds.
        {"u=j", "a=acme", raw("o=much/a=longer"), "a=acme"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(raw(c.id).withChangedParent(raw(c.newParent), c.oldParent).str(), c.expected) << c.id;
}

TEST(CfgId, TokenParsing)
{
    struct Case {
        const char* token;
        Id::TokenType type;
        const char* name;
        const char* prefix;
    };
    // A token is split at its first '=', so "u=a=b" is a user named "a=b". Only the exact prefixes
    // "u=" and "a=" mean user and account; another prefix, even a bare "=", counts as ORG_OU.
    // Without '=' the token is untyped and its whole text is the name.
    const Case cases[] = {
        {"u=joe", Id::USER, "joe", "u="},
        {"a=acme", Id::ACCOUNT, "acme", "a="},
        {"o=sales", Id::ORG_OU, "sales", "o="},
        {"xu=joe", Id::ORG_OU, "joe", "xu="},
        {"joe", Id::UNTYPED, "joe", ""},
        {"", Id::UNTYPED, "", ""},
        {"=x", Id::ORG_OU, "x", "="},
        {"u=a=b", Id::USER, "a=b", "u="},
    };
    for (const Case& c : cases) {
        const auto [type, name] = Id::parseToken(c.token);
        EXPECT_EQ(type, c.type) << c.token;
        EXPECT_EQ(name, c.name) << c.token;
        EXPECT_EQ(Id::strTokenType(c.token), c.prefix) << c.token;
    }
    // A name may contain a space, but not the two characters that separate tokens and types.
    EXPECT_TRUE(Id::isValidTokenName("joe smith"));
    EXPECT_FALSE(Id::isValidTokenName("a/b"));
    EXPECT_FALSE(Id::isValidTokenName("a=b"));
}

// Ids are ordered from the root end, so a node comes before its descendants and a subtree stays
// together.
TEST(CfgId, HierarchicalOrder)
{
    std::vector<Id> ids = {raw("u=joe/o=sales/a=acme"), raw("a=zeta"), raw("u=ann/"), raw("o=sales/a=acme"),
                           raw("a=acme"), raw(""), raw("u=bob/a=acme"), raw("o=sales/"), raw("u=joe/o=sales/")};
    std::sort(ids.begin(), ids.end());
    // The nodes directly below the global root come ahead of the accounts, since their last token
    // is empty. Under acme, "o=sales" is followed by its own user joe before "u=bob", because the
    // tokens nearest the root are compared first.
    EXPECT_EQ(strs(ids), (std::vector<std::string>{"", "o=sales/", "u=joe/o=sales/", "u=ann/", "a=acme",
                                                   "o=sales/a=acme", "u=joe/o=sales/a=acme", "u=bob/a=acme",
                                                   "a=zeta"}));
    for (const Id& a : ids) {
        // std::sort relies on a strict order: an id is never less than itself, and an ancestor is
        // less than its descendant but not the other way round.
        EXPECT_FALSE(a < a) << a.str();
        for (const Id& b : ids) {
            if (a.isParentOf(b)) {
                EXPECT_TRUE(a < b && !(b < a)) << a.str() << " before " << b.str();
            }
        }
    }
    // Bytes compare unsigned: a name with a non-ASCII byte sorts after plain ASCII.
    EXPECT_TRUE(raw("a=z") < raw("a=\xc3\xa9"));
    // When one name is the beginning of the other, the shorter one comes first.
    EXPECT_TRUE(raw("a=ab") < raw("a=abc"));
}

TEST(CfgNodeId, ArrayForm)
{
    struct Case {
        Id id;
        const char* array;
        bool valid;
    };
    // An invalid id becomes an array with one empty text, which keeps it apart from the global
    // root's empty array. Its own text is lost on the way: "/x" comes back as the default invalid
    // id. The closing slash of "u=joe/" survives as an empty last item.
    const Case cases[] = {
        {raw(""), "[]", true},
        {Id(), R"([""])", false},
        {raw("/x"), R"([""])", false},
        {raw("u=joe/"), R"(["u=joe",""])", true},
        {raw("u=joe/o=sales/a=acme"), R"(["u=joe","o=sales","a=acme"])", true},
    };
    for (const Case& c : cases) {
        const CfgNodeId node(c.id);
        EXPECT_EQ(cfgtest::text(node.serialize()), c.array) << c.id.str();
        EXPECT_EQ(node.valid(), c.valid) << c.id.str();
        EXPECT_EQ(node.asCfgId(), c.valid ? c.id : Id()) << c.id.str();
        EXPECT_EQ(CfgNodeId(json::Value(node.serialize())), node) << c.id.str();
    }
    // A default CfgNodeId is the global root, while a default Id is invalid.
    EXPECT_EQ(CfgNodeId().asCfgId().str(), "");
    EXPECT_EQ(Cfg::CfgNodeId::NODE_ID_FLD_NAME, "id");

    EXPECT_THROW(CfgNodeId(json::Value("u=joe")), json::Exc);
    EXPECT_THROW(CfgNodeId(json::Value()), json::Exc);
    // The constructor only demands an array. The items are read when they are used, so a wrong
    // item type shows up in valid() or asCfgId() and not here.
    const CfgNodeId badOne(json::strToArray("[5]"));
    EXPECT_THROW(badOne.valid(), json::Exc);
    EXPECT_THROW(badOne.asCfgId(), json::Exc);
    EXPECT_THROW(CfgNodeId(json::strToArray(R"(["u=joe",1])")).asCfgId(), json::Exc);

    const CfgNodeId user(raw("u=joe/o=sales/a=acme"));
    // The array form follows the same ancestor rules as Id: the global root is above the user but
    // not above itself, and another unit of the same account is no ancestor.
    EXPECT_TRUE(CfgNodeId().isParentOf(user));
    EXPECT_TRUE(CfgNodeId(raw("o=sales/a=acme")).isParentOf(user));
    EXPECT_FALSE(CfgNodeId(raw("o=hr/a=acme")).isParentOf(user));
    EXPECT_FALSE(user.isParentOf(user));
    EXPECT_FALSE(CfgNodeId().isParentOf(CfgNodeId()));
}

} // namespace
