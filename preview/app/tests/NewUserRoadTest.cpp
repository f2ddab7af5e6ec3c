// A new user on a service that is not enrolled yet, on the real programs: the database
// server, the service in its test mode and the operator simulator. The program welcomes
// the user, enrols the service with a code, then the user with the e-mail the operator
// returned and the same code, and starts on the new node. Dialogs are answered as a user
// would: clicks and typing on the widgets, boxes through the scripted prompts.
#include "preview/app/CMainMDIFrame.h"
#include "preview/app/CfgApp.h"
#include "preview/app/registration/CDlgRegistrationInfo.h"
#include "preview/app/registration/RegisterSvcDlg.h"
#include "preview/app/startup/ChooseCfgDlg.h"
#include "preview/app/startup/WelcomeNewUserDlg.h"
#include "preview/app/tests/StartUpTestSupport.h"
#include "outside/libVLMeta/procs/Proxies.h"
#include "shared/foundation/Platform.h"
#include "tests/support/capture/ServiceProcess.h"
#include "tests/support/dbserver/DBServerProcess.h"
#include "tests/support/gui/GuiWait.h"
#include "tools/vlopsim/OpSim.h"

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <boost/json.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace pvtest {
namespace {

const char* const kCode = "5520-8814";
const char* const kOperatorEmail = "ann.lee@acme.example";

// The account's tree as the operator hands it out: registrations allowed (with their
// code) at the account, its database on the given server, one unit under it.
boost::json::array acmeTree(const std::string& dbPort)
{
    namespace bj = boost::json;
    bj::object app{{"m", 0}, {"show_ctrls", bj::array{22, 0}}, {"db_host", "127.0.0.1:" + dbPort}, {"db_name", "acme"}};
    bj::object sales{{"id", bj::array{"o=sales", "a=acme"}}, {"app", bj::object{{"descr", "Sales"}}}};
    return bj::array{bj::object{{"id", bj::array{"a=acme"}}, {"app", app}, {"nodes", bj::array{sales}}}};
}

// Each modal window, the first time it shows and is ready, gets the user's answer for its
// kind; the order in which they came is kept.
class ModalScript {
public:
    ModalScript()
    {
        QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
        timer_.start(5);
    }

    std::vector<std::string> seen;
    QString svcCodeTyped = QString::fromLatin1(kCode);
    // What the user registration showed when it was ready.
    QString userEmailShown;
    QString userCodeShown;

private:
    void poll()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible() || modal == handled_)
            return;
        if (auto* welcome = dynamic_cast<WelcomeNewUserDlg*>(modal)) {
            take(modal, "welcome");
            QTest::mouseClick(welcome, Qt::LeftButton);
        } else if (auto* svc = dynamic_cast<RegisterSvcDlg*>(modal)) {
            take(modal, "service registration");
            svc->codeEdit()->setFocus();
            QTest::keyClicks(svc->codeEdit(), svcCodeTyped);
            QTest::mouseClick(svc->registerButton(), Qt::LeftButton);
        } else if (auto* user = dynamic_cast<CDlgRegistrationInfo*>(modal)) {
            // Until the service said the node may register, the dialog waits.
            if (user->waiting())
                return;
            take(modal, "user registration");
            userEmailShown = user->emailEdit()->text();
            userCodeShown = user->codeEdit()->text();
            QTest::mouseClick(user->registerButton(), Qt::LeftButton);
        } else if (dynamic_cast<ChooseCfgDlg*>(modal)) {
            take(modal, "chooser");
            static_cast<QDialog*>(modal)->reject();
        }
        // Progress dialogs end by themselves.
    }
    void take(QWidget* modal, const char* what)
    {
        handled_ = modal;
        seen.emplace_back(what);
    }

    QTimer timer_;
    QPointer<QWidget> handled_;
};

class NewUserRoad : public StartUpTest {
protected:
    void TearDown() override
    {
        svc_.reset();
        sim_.reset();
        StartUpTest::TearDown();
    }

    void startPrograms()
    {
        ASSERT_TRUE(db_.process().listening());
        const char* shared = ::getenv("VL_PROGRAMDATA");
        ASSERT_NE(shared, nullptr);
        const std::string own =
            std::string(shared) + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        ::setenv("VL_PROGRAMDATA", own.c_str(), 1);
        sim_.emplace(vlopsim::OpSim::Options{});
        sim_->op().setTree(acmeTree(db_.port()));
        sim_->op().setDefaultEmail(kOperatorEmail);
        svc_.emplace(capturetest::ServicePrograms{VL_SERVICE_PROGRAM, VL_VLDEMO_PROGRAM}, db_.port(),
                     R"({"nodes": {}})", sim_->baseUrl(0), sim_->baseUrl(0));
        // The user's own id: no node yet.
        useService("127.0.0.1:" + std::to_string(svc_->port()));
    }

    std::vector<boost::json::object> calls(const std::string& method) const
    {
        std::vector<boost::json::object> out;
        for (const vlopsim::JournalEntry& entry : sim_->journal())
            if (entry.rpcMethod == method)
                out.push_back(entry.params.as_object());
        return out;
    }
    std::string boxes() const
    {
        std::string out;
        for (const qtmfc::Prompt& prompt : prompts->shown())
            out += "[" + prompt.text.toStdString() + "] ";
        return out;
    }

    testdb::ScratchDBServer db_;
    std::optional<vlopsim::OpSim> sim_;
    std::optional<capturetest::ServiceProcess> svc_;
};

TEST_F(NewUserRoad, TheServiceAndTheUserAreEnrolledAndTheProgramStartsOnTheNewNode)
{
    ASSERT_NO_FATAL_FAILURE(startPrograms());
    ModalScript user;
    const bool established = runInitCfg();
    ASSERT_TRUE(established) << boxes() << svc_->output();

    EXPECT_EQ(user.seen, (std::vector<std::string>{"welcome", "service registration", "user registration"}))
        << boxes();
    EXPECT_EQ(user.userEmailShown.toStdString(), kOperatorEmail);
    EXPECT_EQ(user.userCodeShown.toStdString(), kCode);
    EXPECT_EQ(boxes(), "[Service registration successful.] [Registration successful.] ");

    const std::string node = "u=" + Platform::inst().osUser() + "/o=sales/a=acme";
    EXPECT_EQ(Proxies::inst().cfgId().str(), node);
    ASSERT_NE(g_cfgApp, nullptr);
    EXPECT_FALSE(app.mainFrame().noUserCfg());
    EXPECT_TRUE(app.mainFrame().isEnabled());
    EXPECT_NE(app.mainFrame().windowTitle().toStdString().find(Platform::inst().osUser()), std::string::npos)
        << app.mainFrame().windowTitle().toStdString();

    const std::vector<boost::json::object> svcCalls = calls("register_svc");
    ASSERT_EQ(svcCalls.size(), 1u);
    EXPECT_EQ(svcCalls[0].at("code").as_string(), kCode);
    const std::vector<boost::json::object> users = sim_->op().userRegistrations();
    ASSERT_EQ(users.size(), 1u);
    EXPECT_EQ(users[0].at("code").as_string(), kCode);
    EXPECT_EQ(users[0].at("email").as_string(), kOperatorEmail);
    EXPECT_EQ(boost::json::serialize(users[0].at("cfg_id")),
              boost::json::serialize(boost::json::array{"u=" + Platform::inst().osUser(), "o=sales", "a=acme"}));
}

} // namespace
} // namespace pvtest
