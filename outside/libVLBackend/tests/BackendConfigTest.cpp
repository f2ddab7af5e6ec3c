/*
 * Runs BackendConfig over a real JsonCfgReader for a table of configurations and host names. Each
 * row is parsed, passed through both classes and checked for the exact address or the exact error
 * text. The host name comes from the row, so the machine's own name and the resolver play no part.
 */
#include "outside/libVLBackend/BackendConfig.h"
#include "outside/libVLBackend/JsonCfgReader.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace {

struct UrlCase {
    const char* name;
    const char* cfg;
    const char* hostName;
    const char* expected;  // nullptr: no address can be worked out
};

// GoogleTest finds this overload through argument-dependent lookup and prints the row's name
// instead of the struct's raw bytes.
void PrintTo(const UrlCase& c, std::ostream* os) { *os << c.name; }

const UrlCase kUrlCases[] = {
    {"ExplicitUrlWins", R"({"LdapApplication":"acme","DnsSuffix":"corp.example",
        "LdapConfig":{"BackendWebUrl":"http://backend.test:8080/base"}})", "pc1.other.example",
     "http://backend.test:8080/base/"},
    {"DnsSuffixKeyBeatsHostDomain", R"({"LdapApplication":"acme","DnsSuffix":".corp.example."})",
     "pc1.other.example", "https://acme.corp.example/"},
    {"SuffixFromHostName", R"({"LdapApplication":"acme"})", "pc1.branch.other.example",
     "https://acme.branch.other.example/"},
    {"WrongTypesCountAsMissing", R"({"LdapApplication":"acme","DnsSuffix":7,"LdapConfig":"x"})",
     "pc1.other.example", "https://acme.other.example/"},
    {"NothingKnown", R"({"LdapApplication":"acme"})", "pc1", nullptr},
    {"EmptyBackendUrlFallsBack", R"({"LdapApplication":"acme","LdapConfig":{"BackendWebUrl":""}})", "pc1",
     nullptr},
};

class BackendWebUrl : public testing::TestWithParam<UrlCase> {};

TEST_P(BackendWebUrl, FollowsTheDocumentedRule)
{
    const UrlCase& c = GetParam();
    VLBackend::BackendConfig backend(
        std::make_unique<VLBackend::JsonCfgReader>(json::strToObject(c.cfg), c.hostName));
    if (c.expected) {
        EXPECT_EQ(backend.backendWebUrl(), c.expected);
    } else {
        try {
            (void)backend.backendWebUrl();
            FAIL() << "an address was made up";
        } catch (const std::runtime_error& e) {
            // Rows without an address must use the application "acme", since the text is compared
            // whole.
            EXPECT_STREQ(e.what(), "Backend address unknown for directory application acme");
        }
    }
}

// The row names become part of the test names, so they must be unique and consist of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Rules, BackendWebUrl, testing::ValuesIn(kUrlCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
