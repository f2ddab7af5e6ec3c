#pragma once

#include "shared/foundation/Json.h"
#include "shared/ipc/CmdI.h"
#include "shared/ipc/IpcLog.h"
#include "shared/ipc/Timeouts.h"

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace Ipc {

// A command answered by a stream of progress messages instead of one response: the
// server writes {"perc": p, "msg": text} messages, one framed response each, and ends
// the stream with the empty object {}. Base is a JSON command base (JsonCmdBase or a
// command set's own base constructed from (tag, processor)).
//
// Server side: the processor's visit calls firstProgressMsg and hands the command to
// the transport as its normal response; that writes the first message. Afterwards
// sendMoreProgress and sendNoMoreProgress may run on any thread. One message is on the
// wire at a time and messages leave in call order. firstProgressMsg must come before
// the others: a message queued alone is written at once, and only the transport may
// start a command's first response.
//
// Client side: every message but the end marker is handed to the processor as a clone
// (dispatch on the transport's thread) that shares the message queue; the end marker
// finishes the command itself, which the transport then dispatches as usual. The
// processor's visit calls curProgress once per dispatched object to take the oldest
// message; the last call (on the command itself) gives (-1, "").
//
// A command and all its clones share one queue; it carries one stream and is never
// reset.
template <class Base>
class ProgressCmdsBase : public Base {
public:
    using Progress = std::pair<int, std::string>;

    // The messages still to be written (server) or still to be taken (client).
    struct SharedRespMsgs {
        std::mutex mutex;
        std::deque<json::Object> msgs;
    };

    static constexpr const char* KEY_PERC = "perc";
    static constexpr const char* KEY_MSG = "msg";

    // Every read and write step of a stream may wait for long work on the other side.
    Timeouts::TimeoutId reqTimeoutId() const override { return Timeouts::File; }

    // A copy of the oldest queued message.
    json::Object serializeResp() const override
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        if (shared_->msgs.empty())
            throw json::Exc("Progress stream has no message to send");
        // Deep: the queue's objects are touched by other threads under the mutex only.
        return shared_->msgs.front().deepCopy().asObject();
    }

    void sendRespDone() override
    {
        bool wasLast = false;
        bool sendNext = false;
        {
            std::lock_guard<std::mutex> lock(shared_->mutex);
            if (!shared_->msgs.empty()) {
                wasLast = shared_->msgs.front().empty();
                shared_->msgs.pop_front();
            }
            sendNext = !wasLast && !shared_->msgs.empty();
        }
        // Nobody else writes this command while a message is decided to be on its way:
        // an adder writes only a message it queued alone, so the oldest stays put.
        if (sendNext)
            Base::sendResp();
        else if (wasLast)
            Base::sendRespDone();
    }

    void deserializeResp(const json::Object& resp) override
    {
        json::Object own = resp.deepCopy().asObject();
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->msgs.push_back(std::move(own));
    }

    void readRespDone() override
    {
        std::shared_ptr<ProgressCmdsBase> copy;
        {
            std::lock_guard<std::mutex> lock(shared_->mutex);
            if (!shared_->msgs.empty() && !shared_->msgs.back().empty())
                copy = clone();
        }
        if (!copy) {
            Base::readRespDone();
            return;
        }
        copy->uninitTransfer();
        if (this->hasProcessor()) {
            try {
                this->processor()->dispatch(copy);
            } catch (const json::Exc&) {
                throw;  // a message the visit cannot read fails the stream
            } catch (const std::exception& e) {
                detail::logLine(LogPriority::Error, "Processor failed on progress of ", this->name(), ". ", e.what());
            }
        }
        Base::readResp();
    }

    // A new command of the same class that shares this one's queue.
    virtual std::shared_ptr<ProgressCmdsBase> clone() const = 0;

    // Server: queues {"perc": 0, "msg": text} without writing it.
    void firstProgressMsg(const std::string& text)
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->msgs.push_back(message(0, text));
    }
    // Server, any thread: queues the message and writes it when nothing else is queued.
    void sendMoreProgress(int perc, const std::string& text) { addMsgChkSend(message(perc, text)); }
    // Server, any thread: queues the end marker likewise.
    void sendNoMoreProgress() { addMsgChkSend(json::Object()); }

    // Client: takes the oldest message; the end marker gives (-1, "") and stays queued.
    // Throws json::Exc when a message lacks "perc" or "msg".
    Progress curProgress()
    {
        json::Object oldest;
        {
            std::lock_guard<std::mutex> lock(shared_->mutex);
            if (shared_->msgs.empty() || shared_->msgs.front().empty())
                return {-1, std::string()};
            oldest = std::move(shared_->msgs.front());
            shared_->msgs.pop_front();
        }
        return {static_cast<int>(oldest[KEY_PERC].asInt()), oldest[KEY_MSG].asString()};
    }

    static bool isLastMsg(const Progress& progress) noexcept { return progress.first < 0; }

protected:
    ProgressCmdsBase(unsigned char tag, std::shared_ptr<CmdProcessorI> processor)
        : Base(tag, std::move(processor)), shared_(std::make_shared<SharedRespMsgs>())
    {
    }
    // The copy shares the queue of the command it copies.
    ProgressCmdsBase(const ProgressCmdsBase& other) : Base(other), shared_(other.shared_) {}

private:
    static json::Object message(int perc, const std::string& text)
    {
        json::Object msg;
        msg[KEY_PERC] = perc;
        msg[KEY_MSG] = text;
        return msg;
    }

    void addMsgChkSend(json::Object msg)
    {
        bool alone = false;
        {
            std::lock_guard<std::mutex> lock(shared_->mutex);
            shared_->msgs.push_back(std::move(msg));
            alone = shared_->msgs.size() == 1;
        }
        // A command no longer bound to a connection has nobody to write to; its
        // messages only wait in the queue.
        if (alone && this->canTransmit())
            Base::sendResp();
    }

    std::shared_ptr<SharedRespMsgs> shared_;
};

} // namespace Ipc
