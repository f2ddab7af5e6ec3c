// The enrolment dialogs filled in as a user sees them, answered by the scripted service
// stand-in. With VL_SCREENSHOT_DIR set (scripts/screenshots-preview.sh runs these under
// Xvfb and a window manager) each is saved there as a PNG.
#include "preview/app/CMainMDIFrame.h"
#include "preview/app/registration/CDlgRegistrationInfo.h"
#include "preview/app/registration/NewRegCodeDlg.h"
#include "preview/app/registration/RegisterSvcDlg.h"
#include "preview/app/tests/StartUpTestSupport.h"
#include "servicelib/commands/PartCmds.h"
#include "servicelib/commands/RegistrationCmds.h"
#include "tests/support/gui/GuiWait.h"
#include "tests/support/gui/ScreenShots.h"
#include "tests/support/svcstub/ScriptedSvc.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace pvtest {
namespace {

// The node being registered. It differs from the sales node that the tests pass to useService, so
// the dialog works on a node other than the one in use.
const char* const kNode = "u=ann/o=east/a=acme";

class EnrolScreens : public StartUpTest {
protected:
    // The node's App part with these show_ctrls flags, and a Reg part of a node that is
    // not registered yet.
    void answerParts(int showCtrls)
    {
        json::Object part;
        part["m"] = 0;
        // The first number carries the flags. 22 is 16 + 4 + 2, so the two cases below share bit 2
        // and differ in bits 4 and 16.
        part["show_ctrls"] = json::Array{json::Value(showCtrls), json::Value(0)};
        json::Object app;
        app["ids"] = json::Array{json::Value(kNode)};
        app["app"] = part;
        svc.script(Ipc::GetAppCfg::TAG, vltest::ScriptedSvc::Answer::reply(app));
        json::Object reg;
        reg["ids"] = json::Array{json::Value(kNode)};
        reg["reg"] = json::Object();
        svc.script(Ipc::GetRegCfg::TAG, vltest::ScriptedSvc::Answer::reply(reg));
        // Comes after both script() calls, so the answers are in place before a client knows the
        // address.
        useService(svc.address(), "u=ann/o=sales/a=acme");
    }

    vltest::ScriptedSvc svc;
};

TEST_F(EnrolScreens, UserRegistrationWithAndWithoutItsCode)
{
    struct Case {
        int showCtrls;
        bool codeShown;
        const char* shot;
    } const cases[] = {{22, true, "pv-reg-user.png"}, {2, false, "pv-reg-user-nocode.png"}};
    // Set by the first case and compared in the second, so the case with the code has to stay
    // first in the table. In the other order the height would be compared with 0 and the check
    // would fail.
    int heightWithCode = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shot);
        answerParts(c.showCtrls);
        // The code given here has to go with the flags answered above: both change together from
        // case to case.
        CDlgRegistrationInfo dialog(Cfg::Id(kNode, false), "", c.codeShown ? QStringLiteral("4711-2209") : QString(),
                                    &app.mainFrame());
        dialog.move(60, 60);
        dialog.show();
        // Until the service's answers, the title lacks the service's host and the dialog waits.
        ASSERT_TRUE(vltest::waitUntil([&] {
            return !dialog.windowTitle().endsWith(QStringLiteral("Registration")) && !dialog.waiting();
        }));
        // A dialog that closed itself also stops waiting, so the wait above can succeed without a
        // window. The text of the last message box then goes into the failure output, where it
        // tells more than the missing window.
        ASSERT_TRUE(dialog.isVisible()) << (prompts->shown().empty() ? "" : prompts->shown().back().text.toStdString());
        dialog.emailEdit()->setText(QStringLiteral("ann.lee@acme.example"));
        EXPECT_EQ(dialog.codeEdit()->isVisible(), c.codeShown);
        // Comes from the a=acme part of kNode; the test never types it.
        EXPECT_EQ(dialog.accountEdit()->text().toStdString(), "acme");
        EXPECT_FALSE(dialog.nodeEdit()->text().isEmpty());
        EXPECT_TRUE(dialog.registerButton()->isEnabled());
        vltest::saveWindowsShot({&dialog}, c.shot);
        // Without the code's row the dialog is shorter, not the same with a gap.
        if (c.codeShown)
            heightWithCode = dialog.height();
        else
            EXPECT_LT(dialog.height(), heightWithCode);
    }
}

TEST_F(EnrolScreens, ServiceRegistrationBeforeAndAfterTheOperatorAskedForTheAccount)
{
    // A refusal that may be repeated: ok is false, but try_again is true. The dialog has to stay
    // open for it and offer the account field, instead of ending as it would on a final answer.
    json::Object needsAccount;
    needsAccount["ok"] = false;
    needsAccount["try_again"] = true;
    needsAccount["msg"] = "The registration code needs an account code.";
    svc.script(Ipc::Register::TAG, vltest::ScriptedSvc::Answer::reply(needsAccount));
    useService(svc.address(), "u=ann/o=sales/a=acme");
    RegisterSvcDlg dialog("", &app.mainFrame());
    dialog.move(60, 60);
    dialog.show();
    dialog.codeEdit()->setText(QStringLiteral("5520-8814"));
    // isHidden looks at the field's own state. isVisible would also be false when only a parent
    // window is not shown, and so could pass for the wrong reason.
    EXPECT_TRUE(dialog.accountEdit()->isHidden());
    vltest::saveWindowsShot({&dialog}, "pv-reg-svc.png");

    dialog.registerButton()->click();
    // No longer waiting means the scripted refusal has been handled. Only then can the account
    // field have appeared, so the checks below must not come earlier.
    ASSERT_TRUE(vltest::waitUntil([&] { return !dialog.waiting(); }));
    ASSERT_FALSE(dialog.accountEdit()->isHidden());
    EXPECT_FALSE(dialog.accountEdit()->isReadOnly());
    dialog.accountEdit()->setText(QStringLiteral("acme"));
    vltest::saveWindowsShot({&dialog}, "pv-reg-svc-account.png");
}

TEST_F(EnrolScreens, ARegistrationCodeReadyToCopy)
{
    json::Object code;
    // A JSON number beyond 32 bits, hence the LL. A narrower type on the way to the dialog would
    // change the digits compared below.
    code["code"] = 987654321012LL;
    svc.script(Ipc::GenRegCode::TAG, vltest::ScriptedSvc::Answer::reply(code));
    useService(svc.address(), "u=ann/o=sales/a=acme");
    NewRegCodeDlg dialog(Cfg::Id("o=sales/a=acme", false), &app.mainFrame());
    dialog.move(60, 60);
    dialog.show();
    dialog.emailEdit()->setText(QStringLiteral("ops@acme.example"));
    dialog.okButton()->click();
    // Read straight after the click with no wait in between: the answer has to be in the field by
    // the time click() returns.
    ASSERT_EQ(dialog.codeEdit()->text().toStdString(), "987654321012");
    // The button that asked for the code now copies it, so a second click would no longer request
    // one.
    EXPECT_EQ(dialog.okButton()->text().toStdString(), "Copy to Clipboard");
    vltest::saveWindowsShot({&dialog}, "pv-regcode.png");
}

} // namespace
} // namespace pvtest
