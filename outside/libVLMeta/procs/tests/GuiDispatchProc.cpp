/*
 * Posts each reply to the hand-off thread and keeps what went wrong there for the test to read.
 * Both a finished visit and a failure set done, after the values are stored under mutex_.
 */
#include "outside/libVLMeta/procs/tests/GuiDispatchProc.h"

#include <stdexcept>

namespace procstest {

GuiDispatchProc::GuiDispatchProc(HandOffThread& gui) : gui_(gui) {}

GuiDispatchProc::~GuiDispatchProc() = default;

void GuiDispatchProc::dispatch(std::shared_ptr<Ipc::CmdI> cmd)
{
    // The posted work owns the procedure, which therefore has to be held by a shared_ptr before
    // dispatch() is called.
    auto self = std::static_pointer_cast<GuiDispatchProc>(shared_from_this());
    gui_.post([self, cmd] {
        try {
            cmd->accept(*self);
        } catch (const std::exception& e) {
            std::lock_guard<std::mutex> lock(self->mutex_);
            self->escaped_ = e.what();
        }
        self->done.set();
    });
}

bool GuiDispatchProc::errorInTransit(std::shared_ptr<Ipc::CmdI> cmd, const std::string& text)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        error_ = text;
        // A failure without a command gives 0, distinct from the initial -1.
        failedTag_ = cmd ? cmd->tag() : 0;
    }
    done.set();
    return InitBaseProc::errorInTransit(cmd, text);
}

std::string GuiDispatchProc::error() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return error_;
}

int GuiDispatchProc::failedTag() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return failedTag_;
}

std::string GuiDispatchProc::escaped() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return escaped_;
}

} // namespace procstest
