/*
 * Checks the settings types and the exception texts without any network traffic. Tables of inputs
 * cover the normalising of URLs and hosts, the proxy method names and the error texts, and dumps
 * are compared as whole strings. The JSON round trips serialise a value, build a new one from the
 * result and compare the two with ==, so they prove no more than that operator compares.
 */
#include "shared/inet/InetCfg.h"
#include "shared/inet/InetExc.h"

#include <gtest/gtest.h>

namespace {

using Inet::EmailCfg;
using Inet::InetCfg;

TEST(InetCfg, UrlNormalisation)
{
    struct Case {
        std::string in, out;
    } cases[] = {
        {"HTTPS://Site.example", "HTTPS://Site.example/"},
        {"Http://h/p/", "Http://h/p/"},
        {"host.example:8443", "https://host.example:8443/"},
        {"", InetCfg::DEFAULT_SITE},
    };
    for (const auto& c : cases) {
        json::Object obj{{"SrvURL", c.in.c_str()}, {"SrvURL2", c.in.c_str()}};
        InetCfg cfg(obj);
        EXPECT_EQ(cfg.srvUrl, c.out) << c.in;
        // Both fields follow the same rules, but an empty second URL has a default of its own.
        EXPECT_EQ(cfg.srvUrl2, c.in.empty() ? InetCfg::DEFAULT_SITE2 : c.out) << c.in;
    }
    EXPECT_EQ(InetCfg("v").srvSiteUrlFor(true, InetCfg::DEFAULT_URL_SUFFIX),
              InetCfg::DEFAULT_SITE2 + "publicinterface/jsonrpc");
    // An empty URL yields this constant, so it must be in normal form itself.
    EXPECT_TRUE(InetCfg::DEFAULT_SITE.rfind("https://", 0) == 0 && InetCfg::DEFAULT_SITE.back() == '/');
}

TEST(InetCfg, JsonFormLeavesOutDefaultsAndReadsOnlyTrueAsTrue)
{
    json::Object out;
    InetCfg("VLService 6.6").serialize(out);
    // UseAccountCredentials is among the four fields; the two URLs are left out because they hold
    // their defaults.
    EXPECT_EQ(out.size(), 4u);
    EXPECT_FALSE(out.hasField("SrvURL"));
    EXPECT_FALSE(out.hasField("SrvURL2"));
    EXPECT_TRUE(out["UseAccountCredentials"].asBoolSafe());

    InetCfg full("https://a.example/", "b.example", true, "http://proxy:3128", false, true, false, InetCfg::Basic,
                 "user", "secret", "app");
    json::Object written;
    full.serialize(written);
    InetCfg back(written);
    // Set by hand because == compares the version as well, as the check of a and b below shows.
    back.appVersion = "app";
    EXPECT_EQ(back, full);
    EXPECT_EQ(back.srvUrl2, "https://b.example/");

    // The string "true" and the number 1 both read as false. So does a missing field, even
    // UseAccountCredentials, which the version constructor turns on.
    InetCfg flags(json::Object{{"UseProxy", "true"}, {"UseDefaultProxy", 1}, {"AuthenticateWithProxy", true}});
    EXPECT_FALSE(flags.useProxy);
    EXPECT_FALSE(flags.useDefaultProxy);
    EXPECT_TRUE(flags.authenticateWithProxy);
    EXPECT_FALSE(flags.useAccountCredentials);

    InetCfg a("1.0"), b("1.1");
    EXPECT_NE(a, b);

    json::Object none;
    EmailCfg().serialize(none);
    EXPECT_EQ(none.size(), 0u);
}

// Names match in any letter case; an empty or unknown name means Auto.
TEST(InetCfg, ProxyAuthMethodNames)
{
    struct Case {
        const char* name;
        InetCfg::ProxyAuthMethod method;
    } cases[] = {{"ntlm", InetCfg::NTLM}, {"", InetCfg::Auto}, {"Kerberos", InetCfg::Auto},
                 {"BASIC", InetCfg::Basic}, {"Negotiate", InetCfg::Negotiate}, {"digest", InetCfg::Digest}};
    for (const auto& c : cases) {
        InetCfg cfg("v");
        cfg.proxyAuthMethod = c.name;
        EXPECT_EQ(cfg.proxyAuthMethodEnum(), c.method) << c.name;
    }
    EXPECT_EQ(InetCfg::proxyAuthMethodFromEnum(static_cast<InetCfg::ProxyAuthMethod>(7)), "Auto");
    EXPECT_EQ(InetCfg::proxyAuthMethodFromEnum(InetCfg::Digest), "Digest");
    // Equal addresses show that the list is one object returned by reference, not built per call.
    EXPECT_EQ(&InetCfg::proxyAuthMethodsAsStrs(), &InetCfg::proxyAuthMethodsAsStrs());
}

TEST(EmailCfg, HostNormalisation)
{
    struct Case {
        const char* in;
        const char* out;
        bool configured;
    } cases[] = {
        {"mail.example:25", "smtp://mail.example:25", true},
        {"SMTP://Mail.example", "SMTP://Mail.example", true},
        {"smtps://mail.example:465", "smtps://mail.example:465", true},
        {"smtp://", "smtp://", false},
        {"", "", false},
    };
    for (const auto& c : cases) {
        EmailCfg fromFields(c.in, "to@example", "from@example", false, false, false, "", "");
        EmailCfg fromJson(json::Object{{"SmtpHost", c.in}});
        EXPECT_EQ(fromFields.smtpHost, c.out);
        EXPECT_EQ(fromJson.smtpHost, c.out);
        EXPECT_EQ(fromFields.hasSmtpConfig(), c.configured) << c.in;
    }
    EmailCfg full("h", "to@x", "from@x", true, true, false, "u", "p");
    json::Object obj;
    full.serialize(obj);
    EXPECT_EQ(EmailCfg(obj), full);
    // The round trip would pass even if writing and reading swapped the two addresses in the same
    // way, so the fields are checked by name.
    EXPECT_EQ(obj["SmtpRecipient"].asString(), "to@x");
    EXPECT_EQ(obj["SmtpSender"].asString(), "from@x");
}

TEST(InetCfg, DumpsShowNoPassword)
{
    InetCfg cfg("https://a/", "https://b/", true, "http://p:1", false, true, false, InetCfg::NTLM, "bob", "pw-secret",
                "v");
    EXPECT_EQ(cfg.dump(), "Server URL 1: https://a/\nServer URL 2: https://b/\nProxy enabled\n"
                          "Using proxy URL: http://p:1\nProxy user name: bob\nProxy authentication method: NTLM\n");
    // With the proxy off, its URL, user and method vanish from the dump although the fields are
    // still set.
    cfg.useProxy = false;
    EXPECT_EQ(cfg.dump(), "Server URL 1: https://a/\nServer URL 2: https://b/\nProxy disabled\n");

    EmailCfg mail("h", "to@x", "from@x", true, false, false, "u", "pw-secret");
    EXPECT_EQ(mail.dump(), "SMTP URL: smtp://h\nSMTP recipient: to@x\nSMTP sender: from@x\nSecure SMTP enabled\n"
                           "SMTP authentication not enabled\nSMTP not using default credentials\nSMTP user: u\n");
    EXPECT_EQ(EmailCfg().dump(), "SMTP not configured\n");
}

// The sign of the code picks the wording: positive is an HTTP status, negative a libcurl code
// shown without its minus sign, and 0 leaves the message as it is. So -7 with a message reads
// "code 7", and an empty message selects the shorter form.
TEST(InetExc, TextsFoldTheCode)
{
    struct Case {
        const char* message;
        int code;
        const char* text;
    } cases[] = {
        {"", 500, "Internet request failed with invalid http status 500"},
        {"Empty local file", 0, "Empty local file"},
        {"", -28, "Internet request failed with error 28"},
        {"Couldn't connect", -7, "Internet request error ( code 7 ) : Couldn't connect"},
        {"Bad", 404, "Internet request error ( http status 404 ) : Bad"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(Inet::Exc(c.message, c.code).what(), c.text);
}

} // namespace
