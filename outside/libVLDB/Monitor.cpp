/*
 * Sends database change notices to a listening client as progress messages whose percentage
 * carries the message kind. The server opens the stream with onStart, then reports through
 * onChange and ping. The static helpers build the text of a change message and take it apart
 * again.
 */
#include "outside/libVLDB/Monitor.h"

#include "outside/libVLDB/CmdProcessorDBI.h"
#include "outside/libVLDB/JsonFields.h"

#include <algorithm>
#include <sstream>

namespace Ipc::DB {
namespace {

constexpr char FOLDERS_SEPARATOR = '\n';

} // namespace

Monitor::Monitor(std::shared_ptr<CmdProcessorI> processor, std::string dbName)
    : ProgressCmdDBBase(TAG, std::move(processor)), dbName_(std::move(dbName))
{
}

Monitor::Monitor(std::shared_ptr<CmdProcessorI> processor) : ProgressCmdDBBase(TAG, std::move(processor)) {}

void Monitor::accept(CmdProcessorI& processor) { dbProcessor(processor).visit(*this); }

json::Object Monitor::serializeReq() const
{
    json::Object req;
    req["n"] = dbName_;
    return req;
}

void Monitor::deserializeReq(const json::Object& req) { dbName_ = req["n"].asString(); }

// The copy constructor is private, so std::make_shared could not call it; new inside a member can.
std::shared_ptr<ProgressCmdDBBase> Monitor::clone() const { return std::shared_ptr<Monitor>(new Monitor(*this)); }

void Monitor::onStart() { firstProgressMsg(std::string()); }

void Monitor::onChange(int type, const std::string& text)
{
    // A restore drops the text; any type other than RESTORE goes out as CHANGE.
    if (type == RESTORE)
        sendMoreProgress(RESTORE, std::string());
    else
        sendMoreProgress(CHANGE, text);
}

void Monitor::ping() { sendMoreProgress(NO_CHANGE, std::string()); }

void Monitor::addFolderToRespMsg(std::string& msg, const std::string& folder)
{
    if (folder.empty())
        return;
    // Example: "m1" plus "Sent" gives "m1", a newline and ["Sent"]; adding "Sent" again changes
    // nothing. A list that does not parse counts as empty and is replaced.
    std::vector<std::string> words = folders(msg);
    if (std::find(words.begin(), words.end(), folder) != words.end())
        return;
    words.push_back(folder);
    std::ostringstream os;
    os << fields::toArray(words);
    msg = packId(msg) + FOLDERS_SEPARATOR + os.str();
}

std::string Monitor::packId(const std::string& msg) { return msg.substr(0, msg.find(FOLDERS_SEPARATOR)); }

std::vector<std::string> Monitor::folders(const std::string& msg)
{
    const std::size_t separator = msg.find(FOLDERS_SEPARATOR);
    // A text without the separator is just the mailing id, which packId returns whole.
    if (separator == std::string::npos)
        return {};
    try {
        return fields::textList(json::strToArray(msg.substr(separator + 1)));
    } catch (const json::Exc&) {
        return {};
    }
}

} // namespace Ipc::DB
