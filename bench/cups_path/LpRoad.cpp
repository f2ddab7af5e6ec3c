/*
 * Sets up a private print server and a capture world, then times single print jobs from lp to the
 * stored mailing. The constructor starts the world first, passes its folders to the server's
 * backend, adds the queue and prepares a data folder for the account nobody. printAndWait() then
 * runs lp as that account and polls the world's database until a new, complete mailing appears. It
 * can be called repeatedly on one object, since mailings already stored are left out of the
 * search.
 */
#include "LpRoad.h"

#include "printer/common/PrinterSettings.h"
#include "printer/platform/WideText.h"
#include "shared/foundation/tests/ChildRun.h"
#include "tests/support/capture/CaptureWorld.h"
#include "tests/support/cups/PrivateCupsd.h"

#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <stdexcept>
#include <thread>

namespace benchcups {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Uses lchown so that a symbolic link in the tree changes owner itself and its target is left
// alone.
void giveTree(const fs::path& root, uid_t uid, gid_t gid)
{
    ::lchown(root.c_str(), uid, gid);
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (::lchown(entry.path().c_str(), uid, gid) != 0)
            throw std::runtime_error("cannot hand " + entry.path().string() + " to nobody");
}

} // namespace

LpRoad::LpRoad()
{
    const passwd* nobody = ::getpwnam("nobody");
    if (!testcups::cupsInstalled() || ::geteuid() != 0 || !nobody || !testchild::buildReachableByOthers())
        throw std::runtime_error("the lp road needs cupsd, root, the account nobody and a build folder other users "
                                 "can reach");
    // getpwnam returns a record that later account lookups may overwrite, so the ids are copied at
    // once.
    uid_ = nobody->pw_uid;
    gid_ = nobody->pw_gid;
    const std::string node = "u=nobody/o=sales/a=acme";
    world_ = std::make_unique<capturetest::CaptureWorld>(capturetest::WorldSetup().withNode(node));
    fs::permissions(dir_.path(), fs::perms(0755));
    // Both variables must be set by now: a path cannot be made from a null pointer.
    const fs::path programData = std::getenv("VL_PROGRAMDATA");
    const fs::path localAppData = std::getenv("VL_LOCALAPPDATA");
    // Other users need search permission on each folder along the way, so opening programData
    // alone would not let nobody reach it.
    fs::permissions(programData.parent_path(), fs::perms(0755));
    // The system's folder, as /var/lib is.
    fs::create_directories(programData);
    fs::permissions(programData, fs::perms(0755));
    const fs::path runtimeRoot = dir_.path() / "run", spoolRoot = dir_.path() / "spool",
                   usersRoot = dir_.path() / "users";
    fs::create_directories(runtimeRoot);
    ::setenv("VL_SPOOL_ROOT", spoolRoot.c_str(), 1);

    testcups::CupsdOptions options;
    options.backendEnvironment = {{"VL_PROGRAMDATA", programData.string()},
                                  {"VL_USER_DATA_ROOT", usersRoot.string()},
                                  {"VL_SPOOL_ROOT", spoolRoot.string()},
                                  {"VL_LIB_DIR", VL_PRINTPROC_LIB_DIR},
                                  {"VL_USER_RUNTIME_ROOT", runtimeRoot.string()}};
    server_ = std::make_unique<testcups::PrivateCupsd>(options);
    auto env = server_->environment();
    env["VL_SPOOL_ROOT"] = spoolRoot.string();
    env["XDG_CONFIG_DIRS"] = (dir_.path() / "xdg").string();
    testchild::ChildRun add({VL_CUPS_QUEUE_PATH, "add", "--name", queue_}, env, dir_.path());
    if (add.wait(60s) != 0)
        throw std::runtime_error("vl_cups_queue add failed: " + add.err());

    // nobody's own folder: the client file naming the service, and the queue's node.
    const fs::path own = usersRoot / "nobody";
    // setCfgId() runs while VL_LOCALAPPDATA points at nobody's folder. The old value is put back
    // before the result is checked, so that a throw does not leave the variable changed.
    fs::create_directories(own / "Vellomar");
    fs::copy_file(localAppData / "Vellomar" / "VLClientConfig.json", own / "Vellomar" / "VLClientConfig.json");
    ::setenv("VL_LOCALAPPDATA", own.c_str(), 1);
    const bool set = vlprn::PrinterSettings::setCfgId(prn::toUtf16(queue_), prn::toUtf16(node));
    ::setenv("VL_LOCALAPPDATA", localAppData.c_str(), 1);
    if (!set)
        throw std::runtime_error("cannot set the queue's configuration id");
    fs::create_directories(programData / "Vellomar" / "log");
    // Comes last because the files above are created by root; anything added to the folder later
    // would stay root's.
    giveTree(own, uid_, gid_);
}

// Defined here, where CaptureWorld and PrivateCupsd are complete types, as unique_ptr needs to
// delete them. Members go in reverse order: the server, then the world, then the folder both use.
LpRoad::~LpRoad() = default;

double LpRoad::printAndWait(const fs::path& file, int pages)
{
    // Remembers the mailings of earlier rounds, which have the same page count and would otherwise
    // end the wait at once.
    std::set<std::string> before;
    for (const auto& mailing : world_->packInfos(capturetest::CaptureWorld::DB_NAME))
        before.insert(mailing.id);
    const auto start = std::chrono::steady_clock::now();
    // setpriv drops root's user, group and supplementary groups before it starts lp.
    const auto sent = server_->run({"/usr/bin/setpriv", "--reuid=" + std::to_string(uid_),
                                    "--regid=" + std::to_string(gid_), "--clear-groups", "/usr/bin/lp", "-d", queue_,
                                    "-t", "Invoice 7", file.string()});
    if (sent.exitCode != 0)
        throw std::runtime_error("lp failed: " + sent.err);
    // Looked for every 10 ms: the figure is about a second.
    const auto deadline = start + 120s;
    const auto stored = [&] {
        for (const auto& mailing : world_->packInfos(capturetest::CaptureWorld::DB_NAME))
            if (!before.count(mailing.id) && mailing.status == 100 && mailing.pageCount == pages)
                return true;
        return false;
    };
    // Looks before it checks the time, so a mailing that is already there is accepted even past
    // the deadline. The result can exceed the true time by about one pause plus one query.
    while (!stored()) {
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("the mailing was not stored: " + server_->errorLog());
        std::this_thread::sleep_for(10ms);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace benchcups
