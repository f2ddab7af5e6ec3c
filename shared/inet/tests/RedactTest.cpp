/*
 * Pins the filters that strip secrets and control characters from text by comparing whole output
 * strings, so what must survive is checked as strictly as what must go. jsonSecrets runs over
 * tables that include JSON cut off in the middle; urlCredentials and escapedPrefix are checked
 * call by call.
 */
#include "shared/inet/Redact.h"

#include <gtest/gtest.h>

namespace {

using namespace Inet::redact;

// What counts is the key: "token" as a plain value or array element stays, and so does a number
// under that key. The escaped quote in AAAA\"BB does not end the value, and a value cut off before
// its closing quote comes out as a closed empty string.
TEST(Redact, JsonSecretsLoseTheirValues)
{
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {R"({"token":"abc","x":"token"})", R"({"token":"","x":"token"})"},
        {R"({"params": {"key_data" : "AAAA\"BB", "SmtpPass":"p", "ProxyPassword":"q"}})",
         R"({"params": {"key_data" : "", "SmtpPass":"", "ProxyPassword":""}})"},
        {R"({"token":"cut sho)", R"({"token":"")"},
        {R"({"token":5,"a":[1,"token"]})", R"({"token":5,"a":[1,"token"]})"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(jsonSecrets(c.in), c.out) << c.in;
}

// Enrolment and registration codes and key material leave requests and replies alike;
// the number of an error object is no code and stays.
TEST(Redact, CodesAndKeysLoseTheirValuesInBothDirections)
{
    // The case of a key does not matter (SMTPPASSWORD), and a numeric code becomes an empty
    // string. Text cut inside the key itself, {"co, comes back unchanged.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {R"({"method":"register_svc","params":{"code":"ENROL-1","os_host":"h"}})",
         R"({"method":"register_svc","params":{"code":"","os_host":"h"}})"},
        {R"({"id":1,"result":{"code": 987654321}})", R"({"id":1,"result":{"code": ""}})"},
        {R"({"error":{"code":-29905,"message":"needs an account"}})",
         R"({"error":{"code":-29905,"message":"needs an account"}})"},
        {R"({"reg_code":"R-9","user_id":"u"})", R"({"reg_code":"","user_id":"u"})"},
        {R"({"result":{"node_id":3,"key_data":"-----BEGIN PUBLIC KEY-----\nMIIB)", R"({"result":{"node_id":3,"key_data":"")"},
        {R"({"nodes":[{"po":{"code":"PO-7"}},{"error":{"code":2}}]})", R"({"nodes":[{"po":{"code":""}},{"error":{"code":2}}]})"},
        {R"({"access_token":"t1","x":{"SMTPPASSWORD":"p"}})", R"({"access_token":"","x":{"SMTPPASSWORD":""}})"},
        {R"({"result":{"co)", R"({"result":{"co)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(jsonSecrets(c.in), c.out) << c.in;
}

TEST(Redact, UrlCredentialsAndEscaping)
{
    EXPECT_EQ(urlCredentials("http://u:p@proxy:3128"), "http://proxy:3128");
    // The user part ends at the last @ before the path, so p@w goes whole while a@b behind the
    // slash stays.
    EXPECT_EQ(urlCredentials("use 'http://u%40x:p@w@h/a@b' then socks5://s:t@q:1"), "use 'http://h/a@b' then socks5://q:1");
    EXPECT_EQ(urlCredentials("http://host/path@x"), "http://host/path@x");
    EXPECT_EQ(urlCredentials("direct://"), "direct://");
    EXPECT_EQ(escapedPrefix("a\r\nb\x01", 100), "a\\r\\nb\\x01");
    EXPECT_EQ(escapedPrefix("abcdef", 3), "abc...");
}

} // namespace
