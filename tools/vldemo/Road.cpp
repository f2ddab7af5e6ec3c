/*
 * Stores a mailing in a user's database, reads its state back as JSON, and tells the service to
 * upload it or to ask for its status. road() chains these steps: it seeds a mailing, announces it,
 * polls the database until the upload is over, asks for the statuses and polls again. Progress is
 * read from the database and not from the service's replies, so the service must work on the same
 * database name and server. A step found to have gone wrong here throws Failure.
 */
#include "tools/vldemo/Road.h"

#include "outside/libVLMeta/model/CVLJob.h"
#include "outside/libVLMeta/model/CVLLetter.h"
#include "servicelib/commands/MailingCmds.h"
#include "servicelib/cfg/CfgId.h"
#include "tools/vldemo/Mailings.h"
#include "tools/vldemo/SvcCall.h"
#include "tools/vldemo/SvcSteps.h"

#include <chrono>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <thread>

namespace vldemo {

namespace {

// Holds for each wait separately, so road() as a whole may take longer than this.
constexpr auto ROAD_STEP_LIMIT = std::chrono::seconds(60);
constexpr std::size_t DEMO_PAGE_BYTES = 64 * 1024;

std::string readBytes(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw Failure("cannot read " + file);
    // An empty file gives an empty string: inserting nothing sets the fail bit on `bytes` only,
    // which is not looked at.
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Polls the mailing until `done` holds for its state; prints each new state.
json::Object awaitMailing(const std::string& db, const std::string& name, const std::string& id,
                          const std::function<bool(const json::Object&)>& done, const std::string& what)
{
    // The steady clock keeps the limit right when the system time is changed during the wait.
    const auto deadline = std::chrono::steady_clock::now() + ROAD_STEP_LIMIT;
    std::string last;
    for (;;) {
        const json::Object state = mailingState(db, name, id);
        // A line appears only when some member differs from the last print. The first state is
        // printed too, as an object's text is never empty.
        if (const std::string text = compact(state); text != last) {
            std::cout << "   " << text << std::endl;
            last = text;
        }
        if (done(state))
            return state;
        // Tested after `done`, so the awaited state still counts when it is read just past the
        // deadline, and there is at least one read.
        if (std::chrono::steady_clock::now() >= deadline)
            throw Failure("the mailing did not get " + what);
        // At five reads a second, a full wait makes about 300 of them.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

} // namespace

std::string seedMailing(const std::string& db, const std::string& name, const std::string& owner,
                        std::size_t pageCount, const std::vector<std::string>& pageFiles)
{
    // Only a note: the mailing is stored for this owner all the same.
    if (!Cfg::Id(owner, false).valid() || Cfg::Id(owner, false).isParentId())
        std::cerr << "vldemo: note: " << owner << " is no user configuration id; the service will refuse it"
                  << std::endl;
    std::vector<SharedMemBuffer> pages;
    for (const std::string& file : pageFiles) {
        const std::string bytes = readBytes(file);
        pages.push_back(SharedMemBuffer::copyOf(bytes.data(), bytes.size()));
    }
    // Given files win over `pageCount`: with two files and a count of 3 the mailing has two pages.
    for (std::size_t i = 0; pageFiles.empty() && i < pageCount; ++i)
        pages.push_back(demoPage(i, DEMO_PAGE_BYTES));
    // Takes the number of pages gathered, so that the job agrees with the buffers stored beside
    // it.
    const auto job = uploadMailing(owner, pages.size());
    storeMailing(*dbProxy(db, name, Ipc::DB::Connect::CREATE), *job, pages);
    return job->id;
}

json::Object mailingState(const std::string& db, const std::string& name, const std::string& id)
{
    // The first of two reads. This one must find the mailing; when the second gives no job, the
    // result just lacks "email" and "letters".
    const StoredMailing stored = readMailing(*dbProxy(db, name, Ipc::DB::Connect::EXISTING), id);
    if (!stored.found)
        throw Failure("no mailing " + id + " in " + name);
    json::Object state;
    state["id"] = stored.id;
    state["folder"] = stored.folder;
    state["status"] = static_cast<std::int64_t>(stored.status);
    state["status_text"] = stored.statusText;
    state["pages"] = static_cast<std::int64_t>(stored.pages);
    state["title"] = stored.title;
    state["time"] = stored.time;
    state["submit_time"] = stored.submitTime;
    state["received_time"] = stored.receivedTime;
    // The rest lives in the mailing's metadata: the e-mail and each letter's address.
    if (const auto job = readJob(*dbProxy(db, name, Ipc::DB::Connect::EXISTING), id)) {
        state["email"] = job->opts.userEmail;
        json::Array letters;
        // A job with default letters skips the loop and gets an empty "letters" array, not a
        // missing one.
        for (std::size_t i = 0; !job->hasDefaultLetters() && i < job->getLetterCount(); ++i) {
            json::Object letter;
            std::string address;
            // The address is the value of the field named "Postal"; it stays empty without one,
            // and the last wins if there are several.
            const json::Array fields = job->letter(i)->fields.serialize();
            for (std::size_t f = 0; f < fields.size(); ++f)
                if (fields[f].asObjectSafe()["name"].asStringSafe() == "Postal")
                    address = fields[f].asObjectSafe()["value"].asStringSafe();
            letter["address"] = address;
            letter["pages"] = static_cast<std::int64_t>(job->letter(i)->pageCount(false, false));
            letters.push_back(letter);
        }
        state["letters"] = letters;
    }
    return state;
}

std::string compact(const json::Object& obj)
{
    std::string text;
    json::appendCompact(text, obj);
    return text;
}

void uploadQueued(Ipc::SvcProxy& proxy, const std::string& db, const std::string& name)
{
    auto call = std::make_shared<SvcCall>();
    if (const std::string failure = call->run(proxy, std::make_shared<Ipc::UploadQueued>(call, db, name));
        !failure.empty())
        throw Failure("telling the service failed: " + failure);
}

std::string updateStatus(Ipc::SvcProxy& proxy, const std::string& db, const std::string& name)
{
    auto call = std::make_shared<SvcCall>();
    // Kept in a variable because err() is read after the run. A command that did not get through
    // throws, while the service's own error goes back to the caller.
    auto cmd = std::make_shared<Ipc::UpdateStatus>(call, db, name);
    if (const std::string failure = call->run(proxy, cmd, ROAD_STEP_LIMIT); !failure.empty())
        throw Failure("asking for a status update failed: " + failure);
    return cmd->err();
}

void road(Ipc::SvcProxy& proxy, const std::string& db, const std::string& name, const std::string& owner)
{
    const std::string id = seedMailing(db, name, owner, 3, {});
    std::cout << "a. a 3-page mailing " << id << " waits for upload in " << name << " at " << db << std::endl;
    uploadQueued(proxy, db, name);
    std::cout << "b. submitted to the service (upload-queued); the upload:" << std::endl;
    // Status -3 counts as still waiting; any other value ends the wait, a failed upload included,
    // so the result is checked next.
    const json::Object uploaded =
        awaitMailing(db, name, id, [](const json::Object& s) { return s["status"].asIntSafe() != -3; }, "uploaded");
    // After an upload the service asks for the database's statuses by itself: the
    // operator's answer may be there already.
    if (uploaded["status"].asIntSafe() != -1 && uploaded["status"].asIntSafe() != 3)
        throw Failure("the upload ended with " + compact(uploaded));
    std::cout << "c. asking the service for the operator's status (update-status)" << std::endl;
    if (const std::string err = updateStatus(proxy, db, name); !err.empty())
        throw Failure("the status update failed: " + err);
    // Returns at the first read if the status is 3 already. Status 3 alone is not enough: the
    // folder and the text are checked after it.
    const json::Object final = awaitMailing(
        db, name, id, [](const json::Object& s) { return s["status"].asIntSafe() == 3; }, "the operator's status");
    if (final["folder"].asStringSafe() != "submit" || final["status_text"].asStringSafe() != "Accepted")
        throw Failure("unexpected final state " + compact(final));
    std::cout << "d. the operator accepted the mailing: " << compact(final) << std::endl;
}

} // namespace vldemo
