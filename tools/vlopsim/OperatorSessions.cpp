// Upload sessions and the status table they feed.
#include "tools/vlopsim/FileOut.h"
#include "tools/vlopsim/Operator.h"
#include "tools/vlopsim/OperatorParams.h"
#include "tools/vlopsim/UploadPath.h"

#include <boost/json.hpp>

#include <cstdio>
#include <random>
#include <tuple>

namespace vlopsim {

namespace json = boost::json;
using namespace params;

// A counter keeps ids unique; the random part keeps a restarted simulator from handing
// out an id that a client still holds from before.
std::string Operator::newSessionId()
{
    // The longest id fits: "s", 20 digits, a dash, 8 hex digits and the terminator make 31
    // characters. The mask keeps the random part to 8 digits.
    char text[40];
    std::snprintf(text, sizeof text, "s%llu-%08llx", static_cast<unsigned long long>(nextSession_++),
                  static_cast<unsigned long long>(random_() & 0xffffffffu));
    return text;
}

json::value Operator::getSession(int site)
{
    UploadSession session;
    session.id = newSessionId();
    session.site = site;
    json::object result{{"session_id", session.id}};
    if (!sessionReconfig_.is_null())
        result["reconfig"] = sessionReconfig_;
    // The id is read for the key before the assignment moves the session's contents, and the
    // result already has its own copy.
    sessions_[session.id] = std::move(session);
    return result;
}

// Treats an ended session like an unknown one, so nothing that goes through here can reopen or end
// it again. The reference points into sessions_ and stays valid while other sessions are added.
UploadSession& Operator::openSession(const json::object& params, const char* name)
{
    const std::string sid = stringMember(params, name);
    auto found = sessions_.find(sid);
    if (found == sessions_.end() || found->second.ended)
        refuse(kUnknownSession, "Unknown upload session " + sid);
    return found->second;
}

// Tells a client how many bytes of a file are held, which is the largest start that beginUpload()
// accepts. A file not yet begun answers 0 and is not created by asking.
json::value Operator::propfind(const json::object& params)
{
    std::string sid, name;
    if (!splitUploadPath(stringMember(params, "uri"), sid, name, false))
        refuse(kInvalidParams, "\"uri\" is not /direct_upload/<session>/<file>");
    // The temporary params object only carries the id; the returned reference is into sessions_,
    // not into it.
    UploadSession& session = openSession(json::object{{"id", sid}}, "id");
    const auto file = session.files.find(name);
    return json::object{{"len", file == session.files.end() ? 0 : file->second.size()}};
}

// Compares what the session holds with what the client names, as sets of name, size and digest, so
// order and repeats do not matter. The answer is "OK" with the held files whether or not they
// match; the outcome is kept in session.confirmed, which endSession() reads.
json::value Operator::sessionState(const json::object& params)
{
    UploadSession& session = openSession(params, "id");
    std::set<std::tuple<std::string, std::uint64_t, std::string>> held, named;
    json::array files;
    for (const auto& [name, bytes] : session.files) {
        const std::string sha1 = sha1Of(session, name, bytes);
        held.insert({name, bytes.size(), sha1});
        files.push_back(json::object{{"name", name}, {"sz", bytes.size()}, {"sha1", sha1}});
    }
    for (const json::value& entry : arrayMember(params, "files")) {
        const auto* file = entry.if_object();
        const auto* name = file ? file->if_contains("name") : nullptr;
        const auto* size = file ? file->if_contains("sz") : nullptr;
        const auto* sha1 = file ? file->if_contains("sha1") : nullptr;
        if (!name || !name->is_string() || !size || !size->is_number() || !sha1 || !sha1->is_string())
            refuse(kInvalidParams, "a file entry is not {\"name\", \"sz\", \"sha1\"}");
        // to_number throws for a size that is not a whole non-negative number, such as 1.5,
        // instead of rounding it.
        named.insert(
            {std::string(name->as_string()), size->to_number<std::uint64_t>(), std::string(sha1->as_string())});
    }
    // An empty session is not confirmed even when the client names no files, though the two sets
    // are then equal.
    session.confirmed = !held.empty() && held == named;
    return json::object{{"result", "OK"}, {"files", files}};
}

// Discarding wins over a confirmed state, and only a literal true discards. A session that is
// neither discarded nor confirmed just ends: its files stay in memory but are not stored and add
// no status.
json::value Operator::endSession(const json::object& params)
{
    UploadSession& session = openSession(params, "id");
    session.ended = true;
    if (const auto* discard = params.if_contains("discard"); discard && *discard == json::value(true)) {
        session.discarded = true;
        session.files.clear();
        // Digests live in a separate map keyed by session and file, so clearing the files does not
        // remove them.
        std::erase_if(uploadDigests_, [&](const auto& digest) { return digest.first.first == session.id; });
    } else if (session.confirmed) {
        acceptUpload(session);
    }
    return json::object{{"ok", true}};
}

void Operator::acceptUpload(UploadSession& session)
{
    for (const auto& [name, bytes] : session.files) {
        if (!paths_.store.empty())
            writeFileAtomic(paths_.store / session.id / name, bytes);
        try {
            // A container that cannot be read leaves mailingId and the status table alone and
            // records the reason. The file has been stored by then if a store is set.
            session.mailingId = readContainer(bytes).mailingId;
            if (autoAccept_)
                status_[session.mailingId] = StatusEntry{3, "Accepted", clockNow()};
        } catch (const std::exception& e) {
            session.containerError = e.what();
        }
    }
}

// Ids without a status are left out, so the answer can be shorter than the question; an id asked
// for twice is answered twice.
json::value Operator::vlStatus(const json::object& params)
{
    json::array answers;
    for (const json::value& vlid : arrayMember(params, "vlids")) {
        if (!vlid.is_string())
            refuse(kInvalidParams, "\"vlids\" holds a value that is not a string");
        const auto found = status_.find(std::string(vlid.as_string()));
        if (found == status_.end())
            continue;
        answers.push_back(json::object{{"vlid", vlid},
                                       {"status_code", found->second.code},
                                       {"status", found->second.text},
                                       {"received", found->second.received}});
    }
    return json::object{{"vlids", answers}};
}

int Operator::beginUpload(const std::string& sid, const std::string& name, std::uint64_t from)
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = sessions_.find(sid);
    if (found == sessions_.end() || found->second.ended)
        return 409;
    // The name later becomes the last part of the path that acceptUpload() writes.
    if (!safeFileName(name))
        return 400;
    std::string& held = found->second.files[name];
    if (from > held.size())
        return 409;
    // Drops the bytes from the new start on, as the client will send them again. With 100 bytes
    // held and a start of 60, 60 remain.
    held.resize(from);
    // The contents are about to change, so an earlier session_state match no longer counts.
    found->second.confirmed = false;
    RunningSha1& digest = uploadDigests_[{sid, name}];
    // A digest cannot be shortened, so after a cut it is rebuilt from the bytes kept. Resuming
    // exactly at the end, say at 100 of 100, keeps the running digest and avoids rehashing.
    if (digest.size() != held.size())
        digest.restart(held);
    return 0;
}

void Operator::appendUpload(const std::string& sid, const std::string& name, const char* data, std::size_t size)
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = sessions_.find(sid);
    if (found == sessions_.end())
        return;
    std::string& held = found->second.files[name];
    held.append(data, size);
    RunningSha1& digest = uploadDigests_[{sid, name}];
    // Extends the digest only if it covered all the bytes held before this append: 60 digested
    // plus 40 new must equal 100 held. Otherwise it stays behind and sha1Of() hashes the whole
    // file.
    if (digest.size() + size == held.size())
        digest.add(data, size);
}

// Uses the running digest when its length matches the bytes held, and otherwise hashes them all.
// Equal length is enough as a test because beginUpload() restarts the digest after a cut.
std::string Operator::sha1Of(const UploadSession& session, const std::string& name, const std::string& bytes) const
{
    const auto digest = uploadDigests_.find({session.id, name});
    return digest != uploadDigests_.end() && digest->second.size() == bytes.size() ? digest->second.hex() : sha1Hex(bytes);
}

} // namespace vlopsim
