// The Application, Registration and Departments forms on a user's items loaded from the
// real service: edited, written, stored with the commands a save sends, and read back
// as the node's own parts.
#include "preview/config/dialogs/CfgShowUIDlg.h"
#include "preview/config/forms/CfgAppForm.h"
#include "preview/config/forms/CfgDepsForm.h"
#include "preview/config/forms/CfgRegoForm.h"
#include "preview/config/tests/CfgLoadSupport.h"
#include "preview/config/tests/CfgTreeFixture.h"
#include "preview/config/tests/RunningUser.h"
#include "preview/app/registration/CDlgRegistrationInfo.h"
#include "preview/qtmfc/DialogResult.h"

#include "shared/foundation/JsonStream.h"
#include "tests/support/TempDir.h"
#include "tests/support/gui/GuiWait.h"
#include "tools/vlopsim/OpSim.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>

namespace {

const std::string kAnn = "u=ann/o=sales/a=acme";

// Each value sits at the level a test needs: ann has own switches, notes, e-mail and alert, but no
// own department list, so that comes from sales. Her empty db_host is an own value as well and
// hides acme-db from the node above.
std::string fixture()
{
    return R"({"svc_registered": true, "nodes": {
  "": {"app": {"show_ctrls": [1023, 0], "retention_days": 30}, "deps": {"vals": ["Head office"], "list_mode": true}},
  "a=acme": {"app": {"descr": "Acme", "db_host": "acme-db"}, "reg": {"email": "acme@example.com"}},
  "o=sales/a=acme": {"app": {"db_name": "salesdb"}, "deps": {"vals": ["Sales", "Support"]}},
  "u=ann/o=sales/a=acme": {"app": {"show_ctrls": [3, 0], "notes": "old notes", "db_host": ""},
       "reg": {"email": "ann@example.com"}, "deps": {"alert": "Upper case"}}}})";
}

// Waits for one command's reply or failure on the GUI thread.
template <class Cmd>
class Waiter : public GuiDispatchCmdProc<Ipc::CmdProcessorVLSvcI>, public CmdProcGuiErrorI {
public:
    using Ipc::CmdProcessorVLSvcI::visit;
    void visit(Cmd& cmd) override
    {
        // Commands that carry a part leave it in reply. For a command type without part(), such as
        // a plain store, this branch is not compiled and reply stays empty, so one template serves
        // both kinds.
        if constexpr (requires { cmd.part(); })
            reply = cmd.part();
        done = true;
    }
    bool onGuiError(std::shared_ptr<Ipc::CmdI>, const std::string& error) override
    {
        // A failure sets done as well, so the waiting loop ends at once and the caller can report
        // the text instead of running into the timeout.
        failure = error;
        done = true;
        return false;
    }
    bool done = false;
    std::optional<json::Object> reply;
    std::string failure;
};

// The node's own part as the service keeps it, as compact JSON.
template <class Item>
std::string storedOwn()
{
    auto reader = std::make_shared<Waiter<typename Item::GetCmd>>();
    // Inherited values are excluded, so the answer holds what this node stores itself and can be
    // compared with the part the form wrote.
    Proxies::inst().vlSvcProxy().sendCmd(
        std::make_shared<typename Item::GetCmd>(reader, Cfg::Id(kAnn, false), Ipc::Inherited::Exclude));
    // EXPECT is used here because a fatal ASSERT returns without a value and would not compile in
    // a function that returns a string.
    EXPECT_TRUE(vltest::waitUntil([&] { return reader->done; }));
    EXPECT_TRUE(reader->failure.empty()) << reader->failure;
    // This text equals neither a part's JSON nor the empty string of a part without own values, so
    // a lacking reply cannot pass a comparison.
    if (!reader->reply)
        return "no reply";
    // The reply goes through the part class and ownJson(), the same way own() renders the form's
    // result, so both strings have the same field order and spacing.
    return cfgtreetest::ownJson(typename Item::Part(json::Value(*reader->reply), false));
}

// The item's part has to be loaded, since it is dereferenced unchecked; showAnn() waits for that.
template <class Item>
std::string own(const Item& item)
{
    return cfgtreetest::ownJson(*item.part);
}

// Stores the item's part with the command a save sends for it.
template <class Item, class SetCmd>
void save(Item& item)
{
    // SetCmd appears in no parameter, so callers have to name it, and Item before it. It fixes the
    // type of the waiter that makeSetCmd() receives.
    auto waiter = std::make_shared<Waiter<SetCmd>>();
    Proxies::inst().vlSvcProxy().sendCmd(item.makeSetCmd(waiter));
    ASSERT_TRUE(vltest::waitUntil([&] { return waiter->done; }));
    ASSERT_TRUE(waiter->failure.empty()) << waiter->failure;
}

class FormsOnTheService : public cfgtreetest::LoaderTestBase {
protected:
    template <class Form, class Item>
    void showAnn(Form& form, Item& item)
    {
        form.resize(900, 460);
        form.show();
        form.setCfgInf(item);
        // Loading is asynchronous. The part pointer shows that the data came, the hidden label
        // that the form has taken it over; reading fields before both hold would see an unfilled
        // form.
        ASSERT_TRUE(vltest::waitUntil([&] { return item.part && form.loadingLabel()->isHidden(); }));
    }
    cfgtreetest::RunningUser user;
    cfgtreetest::SalesTree tree;
};

TEST_F(FormsOnTheService, EditedPartsAreStoredAsTheFormsWroteThem)
{
    cfgtreetest::SeededService service(fixture());
    useService(service.relay().port());

    // Application: a database name with a colon, "Use Parent Values" for the switches,
    // Loose deviation, the notes emptied, the service host kept.
    {
        CfgAppForm form;
        showAnn(form, *tree.ann->app);
        // Ann's own empty host stands for the service host and wins over acme's acme-db. The port
        // differs between runs, so the expected text is built from the relay.
        EXPECT_EQ(form.dbHost->currentText().toStdString(),
                  "Use Service Host - 127.0.0.1:" + std::to_string(service.relay().port()));
        form.dbName->lineEdit()->selectAll();
        QTest::keyClicks(form.dbName->lineEdit(), "ann:mail");
        form.letterDeviation->setCurrentIndex(1);
        // Qt sends activated for a user's choice, not for setCurrentIndex(), so the signal is
        // emitted by hand to make the form see the change.
        emit form.letterDeviation->activated(1);
        form.notes->clear();
        // The handler is set up before the click below, because that click does not return until
        // the modal dialog is closed. The button is found by its id, which is its object name.
        const auto ran = vltest::whenModal([](QWidget& d) {
            d.findChild<QPushButton*>(QString::number(CfgShowUIDlg::USE_PARENT_ID))->click();
        });
        form.showCtrls->click();
        ASSERT_TRUE(*ran);
        ASSERT_TRUE(form.isModified());
        form.updateInfImpl();
        form.setChanged();
        // The colon in ann:mail brings up one message, and the name is written as ann_mail.
        ASSERT_EQ(prompts->shown().size(), 1u);
        EXPECT_EQ(prompts->shown()[0].text.toStdString(), CfgAppForm::DB_NAME_FIXED);
        const std::string written = own(*tree.ann->app);
        // The switches are gone because they are inherited again, and the notes because they were
        // emptied. The empty db_host stays, being an own value that nobody touched. Choice 1 of
        // the deviation box is written to two fields.
        EXPECT_EQ(written, R"({"db_name":"ann_mail","db_host":"","loose_letter_deviation":true,)"
                           R"("letter_deviation":1,"m":0})");
        save<AppItem, Ipc::SetPartTmpl<Cfg::App, 10>>(*tree.ann->app);
        EXPECT_EQ(storedOwn<AppItem>(), written);
    }

    // Registration: the own e-mail deleted.
    {
        CfgRegoForm form;
        showAnn(form, *tree.ann->reg);
        // The answer is queued first, since the delete button asks for confirmation while its
        // click is still running.
        prompts->answerNext(qtmfc::IDOK);
        form.deleteButton->click();
        // With the own address gone the form shows the one inherited from acme at once, before
        // anything is written.
        EXPECT_EQ(form.email->text(), QStringLiteral("acme@example.com"));
        ASSERT_TRUE(form.isModified());
        form.updateInfImpl();
        // The e-mail was the only own value of this part, so nothing remains and the JSON is the
        // empty string.
        EXPECT_EQ(own(*tree.ann->reg), "");
        save<RegItem, Ipc::SetPartTmpl<Cfg::Reg, 11>>(*tree.ann->reg);
        EXPECT_EQ(storedOwn<RegItem>(), "");
    }

    // Departments: an own list from a CSV file, in free-text mode with an expression.
    {
        testfs::TempDir dir;
        // The file covers a heading line, a comma inside quotes, doubled quotes that stand for
        // one, and a line with a name but no description. Binary mode keeps the line ends as
        // written.
        std::ofstream(dir / "deps.csv", std::ios::binary) << "Name,Description\r\n\"Billing, North\",\"The \"\"B\"\" team\"\r\nSupport\r\n";
        auto files = std::make_unique<vltest::ScriptedFileDialogs>();
        // The answer has to be queued before the move below, after which this pointer is empty.
        files->answerNext(QString::fromStdString((dir / "deps.csv").string()));
        app.setFileDialogs(std::move(files));
        CfgDepsForm form;
        showAnn(form, *tree.ann->deps);
        EXPECT_TRUE(form.listInherited());
        EXPECT_EQ(form.departments().size(), 2u);
        // Order matters: the first click turns the inherited list into an empty own one, which
        // enables the import, and the import has no rows to ask about. The expression box shows in
        // free-text mode, so that is chosen before typing.
        form.inheritButton->click();
        form.browseButton->click();
        form.freeTextMode->click();
        form.regex->lineEdit()->selectAll();
        QTest::keyClicks(form.regex->lineEdit(), "[A-Z ,]+");
        ASSERT_TRUE(form.isModified());
        form.updateInfImpl();
        const std::string written = own(*tree.ann->deps);
        // A department without a description is stored as a plain string, one with a description
        // as an object. The alert was ann's own before and is kept.
        EXPECT_EQ(written, R"({"vals":[{"name":"Billing, North","descrip":"The \"B\" team"},"Support"],)"
                           R"("list_mode":false,"regex":"[A-Z ,]+","alert":"Upper case"})");
        save<DepsItem, Ipc::SetPartTmpl<Cfg::Departments, 16>>(*tree.ann->deps);
        EXPECT_EQ(storedOwn<DepsItem>(), written);
    }
}

TEST_F(FormsOnTheService, RegisterStoresTheAddressTheOperatorRegistered)
{
    // The simulator is created before the service, which needs its address, and so is destroyed
    // after it.
    vlopsim::OpSim sim(vlopsim::OpSim::Options{});
    // show_ctrls 1 and 2: the user registration and its code.
    cfgtreetest::SeededService service(R"({"svc_registered": true, "nodes": {
  "a=acme": {"reg": {"email": "acme@example.com"}},
  "u=ann/o=sales/a=acme": {"app": {"m": 0, "show_ctrls": [6, 0]}}}})",
                                       sim.baseUrl(0));
    useService(service.relay().port());
    CfgRegoForm form;
    showAnn(form, *tree.ann->reg);
    EXPECT_EQ(form.email->text(), QStringLiteral("acme@example.com"));
    // The first function picks the dialog by class name, so that no other modal window is taken
    // for it; the second then operates it.
    const auto ran = vltest::whenModal([](const QWidget& shown) { return shown.inherits("CDlgRegistrationInfo"); },
                                       [](QWidget& shown) {
                                           auto& dialog = static_cast<CDlgRegistrationInfo&>(shown);
                                           // The dialog may still be waiting for an answer when it
                                           // appears, so the fields are filled once that is over.
                                           ASSERT_TRUE(vltest::waitUntil([&] { return !dialog.waiting(); }));
                                           dialog.emailEdit()->setText(QStringLiteral("ann@example.org"));
                                           dialog.codeEdit()->setText(QStringLiteral("4711"));
                                           dialog.registerButton()->click();
                                       });
    form.registerButton->click();
    ASSERT_TRUE(*ran);
    ASSERT_EQ(sim.op().userRegistrations().size(), 1u);
    EXPECT_EQ(sim.op().userRegistrations().front().at("email").as_string(), "ann@example.org");
    // The address the operator registered, the node's own; nothing left to save.
    EXPECT_EQ(tree.ann->reg->part->field<Cfg::RegFieldIdxs::EMAIL>().value,
              (Cfg::Value<std::string>{"ann@example.org", false}));
    EXPECT_EQ(form.email->text(), QStringLiteral("ann@example.org"));
    EXPECT_TRUE(form.deleteButton->isEnabled());
    EXPECT_FALSE(form.hasChanges());
    // The test sends no store command here, so finding the address in the service shows that
    // registering stored it.
    EXPECT_EQ(storedOwn<RegItem>(), R"({"email":"ann@example.org"})");
}

} // namespace
