/*
 * Sends mail to simulated servers on the loopback address and checks what arrived. The sending
 * runs through onThread, which gives the code a thread with a libcurl handle of its own and
 * rethrows what it threw; the simulator's records are read after that thread has ended. The
 * line-break test needs no thread, because there the request's constructor already throws.
 */
#include "shared/inet/EmailNotify.h"
#include "shared/inet/ThreadInet.h"
#include "shared/inet/tests/InetTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace inettest;
using Inet::EmailCfg;
using Inet::EmailNotify;

class EmailTest : public ::testing::Test {
protected:
    EmailCfg mailCfg(bool auth) const
    {
        return EmailCfg("127.0.0.1:" + std::to_string(sim.smtpPort()), "admin@example.test", "service@example.test",
                        false, auth, false, "mailer", kSmtpPass);
    }

    // Must stay before inetCfg, whose initialiser reads the simulator's URL; members are built in
    // order of declaration.
    vlopsim::OpSim sim{{.smtp = true}};
    Inet::InetCfg inetCfg = directCfg(sim.baseUrl());
};

// A lone CR or LF becomes CRLF, and one more CRLF ends the text, so the third body arrives as four
// lines. A body that already ends in CRLF gets the extra one too, and an empty body yields nothing
// else.
TEST_F(EmailTest, MessageBytesOnTheWire)
{
    struct Case {
        std::string body, data;
    } cases[] = {
        {"Job failed.\r\n", "Job failed.\r\n\r\n"},
        {"", "\r\n"},
        {"a\n.\nb\rc", "a\r\n.\r\nb\r\nc\r\n"},  // a lone "." line must not end the message
    };
    // onThread joins before it returns, so the mails arrive in the order of the cases and can be
    // compared by index.
    for (const auto& c : cases) {
        onThread([&] {
            const EmailCfg cfg = mailCfg(false);
            EmailNotify notify(inetCfg, cfg);
            notify.bodyStream() << c.body;
            notify.send();
        });
    }
    const auto mails = sim.mails();
    ASSERT_EQ(mails.size(), std::size(cases));
    for (std::size_t i = 0; i < mails.size(); ++i) {
        EXPECT_EQ(mails[i].from, "service@example.test");
        EXPECT_EQ(mails[i].recipients, std::vector<std::string>{"admin@example.test"});
        EXPECT_EQ(mails[i].data, "To: admin@example.test\r\nFrom: service@example.test\r\n"
                                 "Subject: Vellomar Notification\r\n\r\n" +
                                     cases[i].data);
    }
}

TEST_F(EmailTest, DestructorSendsAndNotConfiguredLeavesTheHandleAlone)
{
    onThread([&] {
        const EmailCfg cfg = mailCfg(false);
        EmailNotify notify(inetCfg, cfg);
        // No call to send() follows; the mail leaves when notify is destroyed at the end of the
        // lambda.
        notify.bodyStream() << "sent on destruction";
    });
    ASSERT_EQ(sim.mails().size(), 1u);

    onThread([&] {
        Inet::ThreadInet& inet = Inet::ThreadInet::inst();
        inet.init(inetCfg, {true, false, false});
        CURL* before = inet.handle();
        const EmailCfg none;
        EmailNotify notify(inetCfg, none);
        notify.bodyStream() << "never sent";
        try {
            notify.send();
            ADD_FAILURE();
        } catch (const Inet::Exc& e) {
            EXPECT_STREQ(e.what(), "SMTP server not configured");
        }
        EXPECT_EQ(inet.handle(), before);
        EXPECT_TRUE(inet.mode().web);
    });
    // Still one mail: the destructor of the unconfigured notify sent nothing either.
    EXPECT_EQ(sim.mails().size(), 1u);
}

TEST_F(EmailTest, HandleReturnsToWebModeAndLoginDataIsNotReused)
{
    // This server demands the login, while the fixture's sim takes the web request.
    vlopsim::OpSim authSim({.smtp = true, .smtpUser = "mailer", .smtpPass = kSmtpPass});
    onThread([&] {
        Inet::ThreadInet& inet = Inet::ThreadInet::inst();
        inet.init(inetCfg, {true, false, false});
        EmailCfg cfg = mailCfg(true);
        cfg.smtpHost = "smtp://127.0.0.1:" + std::to_string(authSim.smtpPort());
        {
            EmailNotify withLogin(inetCfg, cfg);
            withLogin.bodyStream() << "first";
            withLogin.send();
        }
        // withLogin is destroyed by now, so the mode is checked after both send() and the
        // destructor.
        EXPECT_TRUE(inet.mode().web);
        EXPECT_FALSE(inet.mode().email);
        Inet::GetRequest web(sim.baseUrl() + "after-mail");
        EXPECT_NO_THROW(web.make());

        // Without a login the server refuses the sender: no credentials went out.
        cfg.smtpEnableAuth = false;
        EmailNotify withoutLogin(inetCfg, cfg);
        withoutLogin.bodyStream() << "second";
        EXPECT_THROW(withoutLogin.send(), Inet::Exc);
    });
    const auto mails = authSim.mails();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].authUser, "mailer");
    const std::string transcript = authSim.smtpTranscript();
    // Equal first and last positions mean one AUTH at most; the authUser check above shows that
    // there was one.
    EXPECT_EQ(transcript.find("AUTH"), transcript.rfind("AUTH")) << "one login only:\n" << transcript;
    EXPECT_EQ(sim.journal().size(), 1u);
}

TEST_F(EmailTest, StartTlsWhenRequired)
{
    const auto ca = testCa("smtp");
    vlopsim::OpSim tlsSim({.tls = ca, .smtp = true, .smtpStartTls = true});
    ::setenv(Inet::kCaInfoEnv, ca.caCert.c_str(), 1);
    // The handle is built inside this thread, so the CA file must be named before the thread
    // starts.
    onThread([&] {
        EmailCfg cfg = mailCfg(false);
        cfg.smtpHost = "smtp://127.0.0.1:" + std::to_string(tlsSim.smtpPort());
        cfg.smtpOverSSL = true;
        EmailNotify notify(inetCfg, cfg);
        notify.bodyStream() << "over TLS";
        notify.send();
    });
    ::unsetenv(Inet::kCaInfoEnv);
    const auto mails = tlsSim.mails();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_TRUE(mails[0].tls);
}

// A line break in an address or subject could begin a header or an SMTP command of its own. The
// cases cover CRLF as well as a lone LF.
TEST_F(EmailTest, LineBreaksInHeadersAreRefused)
{
    const EmailCfg good = mailCfg(false);
    EmailCfg badSender = good, badRecipient = good;
    badSender.smtpSender = "a@x\r\nBcc: victim@x";
    badRecipient.smtpRecipient = "b@x\nRCPT TO:<c@x>";
    for (const EmailCfg* cfg : {&badSender, &badRecipient})
        EXPECT_THROW(Inet::EmailRequest(*cfg, "s", "b"), Inet::Exc);
    EXPECT_THROW(Inet::EmailRequest(good, "s\r\nBcc: x", "b"), Inet::Exc);
    EXPECT_TRUE(sim.mails().empty());
}

} // namespace
