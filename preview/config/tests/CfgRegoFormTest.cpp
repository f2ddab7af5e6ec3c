// The Registration form on a small tree: the inherited mark of the e-mail, deleting the
// node's own registration (asked first), and a registration dialog that is cancelled.
#include "preview/config/forms/CfgRegoForm.h"
#include "preview/config/tests/CfgLoadSupport.h"
#include "preview/config/tests/CfgTreeFixture.h"
#include "preview/config/tests/RunningUser.h"
#include "preview/qtmfc/DialogResult.h"

#include "shared/foundation/JsonStream.h"
#include "tests/support/gui/GuiWait.h"

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using cfgtreetest::loadPart;
using Idx = Cfg::RegFieldIdxs;

// A port on the loopback that takes connections and never answers: a service that is
// busy for as long as the test looks.
class SilentPort {
public:
    SilentPort() : fd_(::socket(AF_INET, SOCK_STREAM, 0))
    {
        // The port stays 0, which lets the system choose a free one. After binding, getsockname
        // reads the choice back into the same structure.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // Listening is enough for the system to complete connections by itself, up to the backlog.
        // As accept is not called, a client connects without an error and then waits for its
        // reply.
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(fd_, 8) != 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("no silent port");
        port_ = ntohs(address.sin_port);
    }
    ~SilentPort() { ::close(fd_); }
    // A copy would close the same descriptor a second time.
    SilentPort(const SilentPort&) = delete;
    SilentPort& operator=(const SilentPort&) = delete;
    std::uint16_t port() const { return port_; }

private:
    int fd_;
    std::uint16_t port_ = 0;
};

class RegoForm : public cfgtreetest::LoaderTestBase {
protected:
    void SetUp() override
    {
        LoaderTestBase::SetUp();
        useService(silent.port());
        // Only acme and ann have an address of their own, so sales inherits acme's and ann can
        // fall back to it. The parts are filled here directly, as the silent port would never
        // deliver them.
        loadPart(*tree.root->reg, R"({})");
        loadPart(*tree.acme->reg, R"({"email": "acme@example.com"})");
        loadPart(*tree.sales->reg, R"({})");
        loadPart(*tree.ann->reg, R"({"email": "ann@example.com"})");
        form.show();
    }
    // The form comes last among the members and so is destroyed first, while the tree whose items
    // it shows still exists.
    SilentPort silent;
    cfgtreetest::RunningUser user;
    cfgtreetest::SalesTree tree;
    CfgRegoForm form;
};

TEST_F(RegoForm, InheritedAndOwnEmails)
{
    form.setCfgInf(*tree.sales->reg);
    EXPECT_EQ(form.email->text(), QStringLiteral("acme@example.com"));
    // There is nothing to delete at sales, since the address it shows belongs to acme.
    EXPECT_FALSE(form.deleteButton->isEnabled());
    EXPECT_TRUE(form.registerButton->isInherited());
    EXPECT_TRUE(form.email->isReadOnly());
    form.setCfgInf(*tree.ann->reg);
    EXPECT_EQ(form.email->text(), QStringLiteral("ann@example.com"));
    EXPECT_TRUE(form.deleteButton->isEnabled());
    EXPECT_FALSE(form.registerButton->isInherited());
    EXPECT_FALSE(form.hasChanges());
}

TEST_F(RegoForm, DeletingTheOwnRegistration)
{
    // Cancel has to come first: OK gives up ann's own address, and the Cancel round needs it in
    // place.
    for (int answer : {qtmfc::IDCANCEL, qtmfc::IDOK}) {
        SCOPED_TRACE(answer);
        form.setCfgInf(*tree.ann->reg);
        // The spy starts after the item is shown, so it counts only what the button causes.
        QSignalSpy changes(&form, &CfgUI::CfgFormViewBase::cfgFormChanged);
        const std::size_t boxes = prompts->shown().size();
        // The answer is queued before the click because the question is asked and answered within
        // it.
        prompts->answerNext(answer);
        form.deleteButton->click();
        ASSERT_EQ(prompts->shown().size(), boxes + 1);
        const qtmfc::Prompt& asked = prompts->shown().back();
        EXPECT_EQ(asked.text.toStdString(), CfgRegoForm::DELETE_QUESTION);
        EXPECT_EQ(asked.caption.toStdString(), CfgRegoForm::DELETE_CAPTION);
        EXPECT_EQ(asked.buttons, qtmfc::PromptButtons::OkCancel);
        const auto& email = tree.ann->reg->part->field<Idx::EMAIL>().value;
        if (answer == qtmfc::IDCANCEL) {
            EXPECT_EQ(email, (Cfg::Value<std::string>{"ann@example.com", false}));
            EXPECT_FALSE(form.hasChanges());
            EXPECT_EQ(changes.count(), 0);
            continue;
        }
        // At once: the parent's address, inherited, and "x" off; savable until written.
        EXPECT_EQ(email, (Cfg::Value<std::string>{"acme@example.com", true}));
        EXPECT_EQ(form.email->text(), QStringLiteral("acme@example.com"));
        EXPECT_FALSE(form.deleteButton->isEnabled());
        EXPECT_TRUE(form.hasChanges());
        EXPECT_TRUE(form.isModified());
        EXPECT_EQ(changes.count(), 1);
        form.updateInfImpl();
        EXPECT_FALSE(form.hasChanges());
        // The address is now inherited, and inherited values are not serialized, so the part comes
        // out empty.
        EXPECT_TRUE(tree.ann->reg->part->serialize().isEmpty());
    }
}

TEST_F(RegoForm, ACancelledRegistrationChangesNothing)
{
    form.setCfgInf(*tree.ann->reg);
    // The handler is set up before the click, which does not return while the dialog is open. The
    // flag it returns proves that the dialog really appeared, without which the checks below would
    // pass for nothing.
    const auto ran = vltest::whenModal([](const QWidget& shown) { return shown.inherits("CDlgRegistrationInfo"); },
                                       [](QWidget& shown) { static_cast<QDialog&>(shown).reject(); });
    form.registerButton->click();
    EXPECT_TRUE(*ran);
    EXPECT_TRUE(prompts->shown().empty());
    // Work still waiting in the event queue gets its chance to change the item before it is
    // checked.
    vltest::drainEvents();
    EXPECT_EQ(tree.ann->reg->part->field<Idx::EMAIL>().value, (Cfg::Value<std::string>{"ann@example.com", false}));
    EXPECT_EQ(form.email->text(), QStringLiteral("ann@example.com"));
    EXPECT_FALSE(form.hasChanges());
}

} // namespace
