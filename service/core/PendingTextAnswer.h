// The one text answer of a request whose visit answers later.
#pragma once

#include "service/core/Listener.h"

#include <memory>
#include <string>
#include <utility>

namespace Ipc {

// Sends the answer of a request once, through the command's text setter `Set`. A request
// dropped unanswered (the service stops before the work could end) is answered with the
// fallback text when the last holder lets go, so no client waits for an answer that
// never comes and the listener's pending count is always released.
template <class Cmd, void (Cmd::*Set)(std::string)>
class PendingTextAnswer {
public:
    PendingTextAnswer(Listener& listener, std::shared_ptr<Cmd> request, std::string fallbackText)
        : listener_(listener), request_(std::move(request)), fallbackText_(std::move(fallbackText))
    {
    }
    PendingTextAnswer(const PendingTextAnswer&) = delete;
    PendingTextAnswer& operator=(const PendingTextAnswer&) = delete;
    ~PendingTextAnswer() { send(fallbackText_); }

    void send(const std::string& text)
    {
        if (!request_)
            return;
        ((*request_).*Set)(text);
        listener_.onRespReady(std::exchange(request_, nullptr));
    }

private:
    Listener& listener_;
    std::shared_ptr<Cmd> request_;
    const std::string fallbackText_;
};

} // namespace Ipc
