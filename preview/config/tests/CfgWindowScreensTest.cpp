// The configuration window's dialogs in real windows. With VL_SCREENSHOT_DIR set they are
// saved as e12-node-name.png (the new-user dialog over the window) and e12-tree-menu.png
// (the context menu of a user node).
#include "preview/config/tests/CfgWindowSupport.h"
#include "preview/config/window/CfgTreeBuild.h"
#include "preview/config/window/NodeNameDlgs.h"

#include "tests/support/gui/GuiWait.h"
#include "tests/support/gui/ScreenShots.h"
#include "tests/support/svcstub/ScriptedSvc.h"

#include <QLineEdit>
#include <QMenu>

#include <gtest/gtest.h>

#include <optional>

namespace {

class CfgWindowScreens : public cfgtreetest::CfgWindowTestBase {
protected:
    void SetUp() override
    {
        CfgWindowTestBase::SetUp();
        // The stub service must exist before its port can be passed on, and the service is set
        // before the document is opened.
        svc.emplace();
        useService(svc->port());
        open(QStringLiteral("app/o=sales/a=acme"));
        root = cfgtreetest::makeLoadedTree();
        // The tree is handed over directly instead of being loaded through the service. The
        // current item is set later by the event loop, so the wait below covers it as well as the
        // window.
        doc->onTreeLoaded(root);
        frame->setWindowTitle(QStringLiteral("Configuration"));
        frame->move(40, 40);
        frame->show();
        ASSERT_TRUE(vltest::waitUntil([&] { return frame->isVisible() && doc->currentItem(); }));
    }
    QTreeWidgetItem* itemOfNode(const char* id) { return itemOf(cfgtree::findNode(*root, Cfg::Id(id, false))); }

    cfgtreetest::RunningUser user;
    std::optional<vltest::ScriptedSvc> svc;
    std::shared_ptr<CfgPartInfNode> root;
};

TEST_F(CfgWindowScreens, NewUserDialog)
{
    // Shown with show() and not exec(), which would block here until the dialog closed and leave
    // no chance to save the picture.
    NodeNameDlg dialog(NodeNameDlg::USER, frame);
    dialog.nameEdit()->setText(QStringLiteral("carl"));
    dialog.extraEdit()->setText(QStringLiteral("carl@acme.example.com"));
    dialog.show();
    ASSERT_TRUE(vltest::waitUntil([&] { return dialog.isVisible(); }));
    vltest::drainEvents();
    vltest::saveWindowsShot({frame, &dialog}, "e12-node-name.png");
}

TEST_F(CfgWindowScreens, ContextMenuOfAUserNode)
{
    QTreeWidgetItem* bob = itemOfNode("u=bob/o=sales/a=acme");
    ASSERT_NE(bob, nullptr);
    QTreeWidget& control = tree();
    // Scrolling comes before visualItemRect, because the rectangle depends on the scroll position
    // and places the menu.
    control.scrollToItem(bob);
    std::unique_ptr<QMenu> menu = frame->treeForm()->makeContextMenu(bob);
    const QRect at = control.visualItemRect(bob);
    // popup() returns at once, unlike exec(), so the test can go on while the menu is open; the
    // menu is hidden again at the end.
    menu->popup(control.viewport()->mapToGlobal(at.center()));
    ASSERT_TRUE(vltest::waitUntil([&] { return menu->isVisible(); }));
    vltest::drainEvents();
    vltest::saveWindowsShot({frame, menu.get()}, "e12-tree-menu.png");
    menu->hide();
}

} // namespace
