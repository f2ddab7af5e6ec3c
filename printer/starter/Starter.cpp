/*
 * Waits for the print processor to hand over a mailing id, then starts the desktop program with
 * it. runStarter() checks the arguments, signals on the job's named object that it is there, and
 * waits on a second handle made through the same ModuleSync. Each slice that passes without a
 * signal leads to a check that the job still exists. Once signalled, it removes the named objects,
 * and startVLClient() reads the id and spawns the program detached.
 */
#include "Starter.h"

#include "printer/common/ModuleSync.h"
#include "printer/common/PrinterLog.h"

#include "platform/process/ChildProcess.h"
#include "printer/platform/LastError.h"
#include "printer/platform/Spooler.h"
#include "printer/platform/WideText.h"

#include <charconv>

namespace vlprn {

namespace {

constexpr std::size_t MAX_ARGUMENTS = 4;
constexpr std::size_t MIN_ARGUMENTS = 3;

// The job id as the leading decimal digits; anything else counts as 0.
std::uint32_t jobIdOf(const std::string& text)
{
    // from_chars leaves the value untouched on failure, so "x17" and a number too large for 32
    // bits stay 0, while "17x" gives 17.
    std::uint32_t id = 0;
    std::from_chars(text.data(), text.data() + text.size(), id);
    return id;
}

// A printer that cannot be opened counts as a job that is gone, which ends the wait in
// runStarter().
bool jobExist(const std::u16string& printerName, std::uint32_t jobId)
{
    auto printer = prn::Printer::open(printerName);
    if (printer && printer->job(jobId)) {
        printerTrace(u"jobExist is true");
        return true;
    }
    return false;
}

void startVLClient(SyncObject& waiting, const std::string& guiPath, const std::string& cfgId)
{
    auto id = waiting.getPackId();
    if (!id || id->empty())
        return;
    // The id becomes a command line argument, where one such as "-x" could pass for an option. A
    // refusal is only logged, with the id's length; runStarter() still returns STARTER_DONE.
    if (!isAcceptablePackId(*id)) {
        printerLog(u"startVLClient refused the id handed over, len:%u", id->size());
        return;
    }
    const std::vector<std::string> args = desktopArguments(guiPath, cfgId, prn::toUtf8(*id));
    std::string shown;
    for (const auto& arg : args)
        shown += (shown.empty() ? "" : " ") + arg;
    printerTrace(u"startVLClient starting app. %s", prn::toUtf16(shown));
    // These pointers lead into the strings of args, which must stay unchanged until spawn()
    // returns.
    std::vector<const char*> argv;
    for (const auto& arg : args)
        argv.push_back(arg.c_str());
    argv.push_back(nullptr);
    try {
        platform::ChildProcess::spawn(argv.data()).detach();
    } catch (const platform::SpawnError& error) {
        printerLog(u"startVLClient CreateProcess (%s) failure! %d", prn::toUtf16(shown), error.code());
    }
}

} // namespace

std::vector<std::string> desktopArguments(const std::string& guiPath, const std::string& cfgId,
                                          const std::string& packId)
{
    std::string program = guiPath;
    // Only an enclosing pair of quotes or an unmatched leading one is dropped; quotes further in
    // stay. A path that is a single quote character takes the second branch and becomes empty.
    if (program.size() >= 2 && program.front() == '"' && program.back() == '"')
        program = program.substr(1, program.size() - 2);
    else if (!program.empty() && program.front() == '"')
        program.erase(0, 1);
    std::vector<std::string> args{program};
    if (!cfgId.empty()) {
        args.push_back("-cfg");
        args.push_back(cfgId);
    }
    args.push_back(packId);
    return args;
}

int runStarter(const std::vector<std::string>& args, std::chrono::milliseconds slice)
{
    // Counts the program name too, so two arguments are logged as argc:3.
    const auto argc = static_cast<unsigned>(args.size() + 1);
    if (args.size() > MAX_ARGUMENTS) {
        printerLog(u"_tmain argc failure, argc:%u!", argc);
        return STARTER_TOO_MANY_ARGUMENTS;
    }
    if (args.size() < MIN_ARGUMENTS) {
        printerLog(u"_tmain argc failure, argc:%u!", argc);
        return STARTER_TOO_FEW_ARGUMENTS;
    }
    std::vector<std::u16string> wide;
    for (const auto& arg : args)
        wide.push_back(prn::toUtf16(arg));
    // Pads a missing cfg-id with an empty string, so that wide[3] exists for the trace.
    wide.resize(MAX_ARGUMENTS);
    printerTrace(u"_tmain started, %u, %s, %s, %s, %s", argc, wide[0], wide[1], wide[2], wide[3]);

    const std::uint32_t jobId = jobIdOf(args[0]);
    const std::u16string& printerName = wide[1];
    const ModuleSync sync(printerName);
    auto announce = sync.open(jobId, ModuleSync::KIND_ANNOUNCE);
    if (!announce) {
        printerLog(u"_tmain openSyncObj failure, GLE:%u!", prn::getLastError());
        return STARTER_NO_ANNOUNCE_OBJECT;
    }
    // Made before the signal, so the starter is ready to wait when the other side hears of it. The
    // signal goes out even if this failed; the result is checked only afterwards.
    auto waiting = sync.create(jobId, ModuleSync::KIND_ANNOUNCE);
    announce->signal();
    announce.reset();
    if (!waiting) {
        printerLog(u"_tmain createSyncObj failure, GLE:%u!", prn::getLastError());
        return STARTER_NO_WAIT_OBJECT;
    }
    printerTrace(u"_tmain started waiting, objToSignal:%p, objToWait:%p", static_cast<const void*>(nullptr),
                 static_cast<const void*>(waiting.get()));
    bool signalled = waiting->wait(slice);
    while (!signalled) {
        // Asked only after a whole slice without a signal, so a removed job is noticed up to one
        // slice late.
        if (!jobExist(printerName, jobId)) {
            printerLog(u"_tmain waitForPrintProcessor failure, GLE:%u!", prn::getLastError());
            sync.remove(jobId);
            return STARTER_JOB_GONE;
        }
        signalled = waiting->wait(slice);
    }
    // Done before the start, so no named object is left however startVLClient() ends; the id is
    // still read through the open waiting object.
    sync.remove(jobId);
    startVLClient(*waiting, args[2], args.size() > 3 ? args[3] : std::string());
    return STARTER_DONE;
}

} // namespace vlprn
