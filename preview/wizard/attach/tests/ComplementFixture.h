#pragma once
// The fixture of the complementary-documents tests: an application object with scripted
// boxes, the database world, the letters mailing and the sheet under test, released
// before the replies still queued are handled.

#include "preview/qtmfc/AppBase.h"
#include "preview/shell/GuiDispatchWnd.h"
#include "preview/wizard/attach/tests/ComplementWorld.h"

#include "tests/support/gui/GuiWait.h"
#include "tests/support/gui/ScriptedPrompts.h"

#include <gtest/gtest.h>

#include <memory>

namespace complementtest {

template <class Sheet>
class Fixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        GuiDispatchWnd::inst();
        prompts_ = vltest::ScriptedPrompts::install();
        job_ = letters();
    }
    void TearDown() override
    {
        sheet_.reset();
        vltest::drainEvents();
    }

    qtmfc::AppBase app_;
    World world_;
    vltest::ScriptedPrompts* prompts_ = nullptr;
    std::shared_ptr<CVLJob> job_;
    std::unique_ptr<Sheet> sheet_;
};

} // namespace complementtest
