/*
 * Sends a zip of logs to the service in one command and blocks until the progress stream ends. The
 * service's messages reach ProgressPrinter through dispatch, which prints them and wakes the
 * waiting caller; a mutex guards the state they share. Success is judged by the last text before
 * the end marker.
 */
#include "tools/vldemo/SendLogs.h"

#include "servicelib/commands/CmdProcessorVLSvcI.h"
#include "servicelib/commands/SendLogs.h"

#include <boost/filesystem/fstream.hpp>

#include <chrono>
#include <condition_variable>
#include <iterator>
#include <mutex>
#include <stdexcept>

namespace vldemo {

namespace {

// Limits the whole wait: a progress message wakes the waiter but does not start the time anew.
constexpr auto STREAM_LIMIT = std::chrono::minutes(2);

// Receives the stream: every dispatched object carries the next message.
class ProgressPrinter : public Ipc::CmdProcessorVLSvcI {
public:
    explicit ProgressPrinter(std::ostream& out) : out_(out) {}

    void dispatch(std::shared_ptr<Ipc::CmdI> cmd) override { cmd->accept(*this); }
    void visit(Ipc::SendLogs& cmd) override
    {
        const Ipc::SendLogs::Progress progress = cmd.curProgress();
        std::lock_guard lock(mutex_);
        // The end marker's own text is not kept, so `last_` still holds the message before it.
        if (Ipc::SendLogs::isLastMsg(progress)) {
            ended_ = true;
        } else {
            out_ << progress.first << "% " << progress.second << std::endl;
            last_ = progress.second;
        }
        cv_.notify_all();
    }
    bool errorInTransit(std::shared_ptr<Ipc::CmdI>, const std::string& text) override
    {
        std::lock_guard lock(mutex_);
        // An empty text would look like no error to waitForEnd, hence the substitute.
        error_ = text.empty() ? "failed in transit" : text;
        cv_.notify_all();
        return false;
    }

    // The last text before the end marker.
    std::string waitForEnd()
    {
        std::unique_lock lock(mutex_);
        // The condition is tested before sleeping, so an end that came earlier is not missed.
        if (!cv_.wait_for(lock, STREAM_LIMIT, [this] { return ended_ || !error_.empty(); }))
            throw std::runtime_error("the log upload's progress did not end in time");
        if (!error_.empty())
            throw std::runtime_error("the log upload failed: " + error_);
        return last_;
    }

private:
    std::ostream& out_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool ended_ = false;
    std::string error_;
    std::string last_;
};

} // namespace

bool sendLogs(Ipc::SvcProxy& proxy, const boost::filesystem::path& zip, const std::string& user, std::ostream& out)
{
    boost::filesystem::ifstream in(zip, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + zip.string());
    // The inner parentheses keep this from being parsed as a function declaration.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Ipc::SendLogs::LogBuffer buffer;
    buffer.resize(bytes.size());
    std::copy(bytes.begin(), bytes.end(), reinterpret_cast<char*>(buffer.data()));

    auto printer = std::make_shared<ProgressPrinter>(out);
    proxy.sendCmd(std::make_shared<Ipc::SendLogs>(printer, std::move(buffer), user.empty() ? Cfg::Id() : Cfg::Id(user)));
    // A stream that ends without any message leaves the text empty and gives false.
    return printer->waitForEnd().starts_with("Success. ");
}

} // namespace vldemo
