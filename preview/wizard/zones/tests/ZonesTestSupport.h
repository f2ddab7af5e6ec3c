#pragma once

#include "preview/app/CfgApp.h"
#include "preview/qtmfc/AppBase.h"
#include "servicelib/cfg/ExtractField.h"
#include "shared/foundation/Json.h"
#include "tests/support/gui/ScriptedPrompts.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>

namespace zonetest {

// The application object with scripted boxes, and the App part of the configuration in
// use with the given show_ctrls switches (none: no part at all).
class WithPrompts : public ::testing::Test {
protected:
    void SetUp() override { prompts = vltest::ScriptedPrompts::install(); }
    void TearDown() override { g_cfgApp.reset(); }

    static void useShowCtrls(std::initializer_list<int> bits)
    {
        json::Array flags;
        std::uint64_t low = 0;
        for (int bit : bits)
            low |= std::uint64_t{1} << bit;
        flags.push_back(json::Value(static_cast<long long>(low)));
        flags.push_back(json::Value(0LL));
        g_cfgApp = std::make_unique<Cfg::App>(json::Value(json::Object{{"show_ctrls", flags}}), false);
    }
    // Every switch the zone editor reads.
    static void showAllZoneControls() { useShowCtrls({45, 46, 47, 48, 50}); }

    QStringList texts() const
    {
        QStringList list;
        for (const qtmfc::Prompt& p : prompts->shown())
            list << p.text;
        return list;
    }
    QStringList captions() const
    {
        QStringList list;
        for (const qtmfc::Prompt& p : prompts->shown())
            list << p.caption;
        return list;
    }

    qtmfc::AppBase app;
    vltest::ScriptedPrompts* prompts = nullptr;
};

inline Cfg::ExtractField field(json::Object obj) { return Cfg::ExtractField(obj); }

} // namespace zonetest

#include "tests/support/gui/GuiWait.h"

#include <QPushButton>
#include <QWidget>

namespace zonetest {

// Runs act once on the modal dialog named by its id, when it is the active modal window,
// so that nested dialogs are told apart.
inline std::shared_ptr<bool> whenDialog(int id, std::function<void(QWidget&)> act)
{
    return vltest::whenModal([id](const QWidget& modal) { return modal.objectName() == QString::number(id); },
                             std::move(act));
}

template <class W = QWidget>
W* control(const QWidget& dialog, int id)
{
    W* widget = dialog.findChild<W*>(QString::number(id));
    EXPECT_NE(widget, nullptr) << id;
    return widget;
}

inline void click(const QWidget& dialog, int id) { control<QPushButton>(dialog, id)->click(); }

} // namespace zonetest
