// Documents in tabbed frames and the command route, in a real main window with a real
// menu: which target handles a command or a key, the update rules, and what the tab
// groups report when the active frame changes.
#include "preview/qtmfc/AppBase.h"
#include "preview/qtmfc/ChildFrame.h"
#include "preview/qtmfc/CommandRouter.h"
#include "preview/qtmfc/DocManager.h"
#include "preview/qtmfc/Document.h"
#include "preview/qtmfc/TabGroups.h"
#include "preview/qtmfc/View.h"

#include "tests/support/gui/GuiWait.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace qtmfc;

class LettersView : public View {
public:
    using View::View;
    void onUpdate(View* sender, int hint, QObject*) override { updates.push_back({sender, hint}); }
    std::vector<std::pair<View*, int>> updates;
};

class KeepableFrame : public ChildFrame {
public:
    bool canCloseFrame() override { return !keep; }
    bool keep = false;
};

constexpr int ID_SAVE = 57603;
constexpr int ID_ABOUT = 57664;
constexpr int ID_ORPHAN = 32900;
constexpr int ID_HIDDEN = 32901;
constexpr int ID_TOGGLE = 32902;

struct Report {
    std::string frame;
    bool activated;
    bool visible;
    bool activeTab;
    bool operator==(const Report&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Report& r)
{
    return os << r.frame << (r.activated ? " on" : " off") << " visible=" << r.visible << " tab=" << r.activeTab;
}

class Framework : public ::testing::Test {
protected:
    void SetUp() override
    {
        main.setCentralWidget(groups);
        main.resize(900, 600);
        docs.addTemplate(std::make_unique<DocTemplate>(
            2, [] { return std::make_unique<Document>(); }, [] { return std::make_unique<KeepableFrame>(); },
            [](Document& d) { return std::make_unique<LettersView>(d); }));
        QObject::connect(groups, &TabGroups::frameActivated, [this](ChildFrame* f, bool visible, bool tab) {
            reports.push_back({name(f), true, visible, tab});
        });
        QObject::connect(groups, &TabGroups::frameDeactivated, [this](ChildFrame* f, bool visible, bool tab) {
            reports.push_back({name(f), false, visible, tab});
        });
        main.show();
    }
    static std::string name(ChildFrame* frame) { return frame->document()->pathName().toStdString(); }
    Document* open(const char* id, bool newGroup = false)
    {
        return docs.openDocument(*docs.templates().front(), QString::fromLatin1(id), newGroup);
    }
    KeepableFrame* frame(Document* doc) { return static_cast<KeepableFrame*>(docs.frameOf(*doc)); }

    AppBase app;
    QMainWindow main;
    TabGroups* groups = new TabGroups;
    DocManager docs{*groups};
    std::vector<Report> reports;
};

TEST_F(Framework, TabGroupsReportTheActiveFrameAnInactiveTabAndAnotherGroup)
{
    Document* a = open("A");
    Document* b = open("B");
    ASSERT_EQ(groups->activeFrame(), frame(b));
    reports.clear();

    groups->activate(frame(a)); // another tab of the same group
    EXPECT_EQ(reports, (std::vector<Report>{{"B", false, false, false}, {"A", true, true, true}}));

    reports.clear();
    Document* c = open("C", true); // a new group at the right
    EXPECT_EQ(groups->groupCount(), 2);
    EXPECT_EQ(groups->groupOf(frame(c)), 1);
    // A is still shown as its group's tab, only no longer the one the user works in.
    EXPECT_EQ(reports, (std::vector<Report>{{"A", false, true, true}, {"C", true, true, true}}));

    // The documents of the template, and finding one by name.
    EXPECT_EQ(docs.documents(*docs.templates().front()), (std::vector<Document*>{a, b, c}));
    EXPECT_EQ(docs.findOpen(*docs.templates().front(), "B"), b);
    EXPECT_EQ(docs.findOpen(*docs.templates().front(), "b"), nullptr);
}

TEST_F(Framework, TabsCloseByButtonAndMiddleClickUnlessTheFrameRefuses)
{
    Document* a = open("A");
    Document* b = open("B", true);
    auto* groupOfB = qobject_cast<QTabWidget*>(frame(b)->parentWidget()->parentWidget());
    ASSERT_NE(groupOfB, nullptr);

    frame(b)->keep = true;
    emit groupOfB->tabCloseRequested(0);
    EXPECT_EQ(groups->groupCount(), 2);

    frame(b)->keep = false;
    QTabBar* bar = groupOfB->tabBar();
    QTest::mouseClick(bar, Qt::MiddleButton, Qt::NoModifier, bar->tabRect(0).center());
    vltest::drainEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(groups->groupCount(), 1);
    EXPECT_EQ(docs.findOpen(*docs.templates().front(), "B"), nullptr);
    EXPECT_EQ(groups->activeFrame(), frame(a));
}

TEST_F(Framework, ViewsHearOfChangesMadeByOtherViews)
{
    Document* a = open("A");
    auto* first = static_cast<LettersView*>(a->views().front());
    LettersView second(*a);
    first->updates.clear();
    a->updateAllViews(&second, 7);
    EXPECT_EQ(first->updates, (std::vector<std::pair<View*, int>>{{&second, 7}}));
    EXPECT_TRUE(second.updates.empty());
}

TEST_F(Framework, TheRouterAppliesTheUpdateRulesThroughARealMenu)
{
    CommandTarget mainFrame;
    CommandTarget application;
    CommandRouter router(main, *groups, mainFrame, application, &app);
    QMenu* file = main.menuBar()->addMenu(QStringLiteral("&File"));
    for (int id : {ID_SAVE, ID_ABOUT, ID_ORPHAN, ID_HIDDEN, ID_TOGGLE})
        file->addAction(router.action(id));
    router.attachMenu(file);
    router.action(ID_SAVE)->setText(QStringLiteral("&Save"));
    router.action(ID_SAVE)->setShortcut(QKeySequence(QStringLiteral("Ctrl+S")));
    router.action(ID_HIDDEN)->setText(QStringLiteral("Hidden"));

    Document* doc = open("A");
    int saves = 0;
    doc->addCommandHandler(ID_SAVE, [&] { ++saves; doc->setModified(false); });
    doc->addUpdateHandler(ID_SAVE, [&](CommandUI& ui) {
        ui.enabled = doc->isModified();
        ui.text = QStringLiteral("&Save ") + doc->pathName();
    });
    int abouts = 0;
    application.addCommandHandler(ID_ABOUT, [&] { ++abouts; });
    mainFrame.addUpdateHandler(ID_HIDDEN, [](CommandUI& ui) { ui.removed = true; });
    // The view is asked before the frame that also knows the command.
    bool viewChecked = true;
    auto* view = frame(doc)->view();
    view->addUpdateHandler(ID_TOGGLE, [&](CommandUI& ui) { ui.checked = viewChecked; });
    view->addCommandHandler(ID_TOGGLE, [&] { viewChecked = !viewChecked; });
    mainFrame.addCommandHandler(ID_TOGGLE, [] { FAIL() << "the main frame is asked after the view"; });

    const auto showMenu = [&] {
        file->popup(main.mapToGlobal(QPoint(10, 10)));
        vltest::drainEvents();
        file->hide();
    };
    showMenu();
    EXPECT_FALSE(router.action(ID_SAVE)->isEnabled());
    EXPECT_EQ(router.action(ID_SAVE)->text(), QStringLiteral("&Save A"));
    EXPECT_TRUE(router.action(ID_ABOUT)->isEnabled()); // a handler and no update rule
    EXPECT_FALSE(router.action(ID_ORPHAN)->isEnabled()); // nobody handles it
    EXPECT_FALSE(router.action(ID_HIDDEN)->isVisible());
    EXPECT_TRUE(router.action(ID_TOGGLE)->isChecked());

    router.action(ID_TOGGLE)->trigger();
    EXPECT_FALSE(viewChecked);
    EXPECT_FALSE(router.action(ID_TOGGLE)->isChecked()); // refreshed after the command

    // Shortcuts reach the active window only.
    QApplication::setActiveWindow(&main);
    view->setFocus();
    ASSERT_TRUE(vltest::waitUntil([&] { return QApplication::activeWindow() == &main; }));
    doc->setModified(true);
    app.runIdlePass();
    EXPECT_TRUE(router.action(ID_SAVE)->isEnabled());
    QTest::keyClick(&main, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(saves, 1);
    EXPECT_FALSE(router.action(ID_SAVE)->isEnabled());

    // The action still shows enabled, but the document has nothing to save any more:
    // the shortcut asks again and does nothing.
    router.action(ID_SAVE)->setEnabled(true);
    QTest::keyClick(&main, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(saves, 1);

    // Without a frame the document is off the route.
    frame(doc)->closeFrame();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    showMenu();
    EXPECT_FALSE(router.action(ID_SAVE)->isEnabled());
    EXPECT_EQ(abouts, 0);
    router.action(ID_ABOUT)->trigger();
    EXPECT_EQ(abouts, 1);
}

// A key bound to commands of several windows runs the one of the first target on the
// route that knows one of them; that target's refusal is final.
TEST_F(Framework, AKeyOfSeveralWindowsRunsTheActiveWindowsCommand)
{
    constexpr int ID_CLOSE = 57602;
    constexpr int ID_EXIT = 57665;
    CommandTarget mainFrame;
    CommandTarget application;
    CommandRouter router(main, *groups, mainFrame, application, &app);
    const QKeySequence ctrlQ(QStringLiteral("Ctrl+Q"));
    router.addAccelerator(ctrlQ, ID_CLOSE);
    router.addAccelerator(ctrlQ, ID_EXIT);
    std::vector<std::string> ran;
    mainFrame.addCommandHandler(ID_EXIT, [&] { ran.push_back("exit"); });

    EXPECT_TRUE(router.pressKey(ctrlQ));
    Document* doc = open("A");
    bool closable = true;
    doc->addCommandHandler(ID_CLOSE, [&] { ran.push_back("close A"); });
    doc->addUpdateHandler(ID_CLOSE, [&](CommandUI& ui) { ui.enabled = closable; });
    EXPECT_TRUE(router.pressKey(ctrlQ));
    closable = false;
    EXPECT_FALSE(router.pressKey(ctrlQ)); // refused by the window: no exit instead
    EXPECT_FALSE(router.pressKey(QKeySequence(QStringLiteral("Ctrl+W")))); // bound to nothing

    // Through the keyboard as well, from anywhere in the window.
    closable = true;
    QApplication::setActiveWindow(&main);
    frame(doc)->view()->setFocus();
    ASSERT_TRUE(vltest::waitUntil([&] { return QApplication::activeWindow() == &main; }));
    QTest::keyClick(&main, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(ran, (std::vector<std::string>{"exit", "close A", "close A"}));
}

} // namespace
