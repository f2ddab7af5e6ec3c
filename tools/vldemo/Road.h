#pragma once
// The vldemo commands of a mailing's road to the operator: a mailing left for upload in a
// user's database, its state read back, the service told of it and asked for its status,
// and the whole road of one mailing.

#include "shared/foundation/Json.h"
#include "shared/ipc/SvcProxy.h"

#include <string>
#include <vector>

namespace vldemo {

// Stores a mailing of one letters document in database `name` on the server `db`
// ("host[:port]") as the printing side leaves it for upload, owned by `owner`; its pages
// are the files given, or `pageCount` generated pages. Returns its id.
std::string seedMailing(const std::string& db, const std::string& name, const std::string& owner,
                        std::size_t pageCount, const std::vector<std::string>& pageFiles);
// {"id", "folder", "status", "status_text", "pages", "title", "time", "submit_time",
// "received_time", "email", "letters": [{"address", "pages"}]} of the stored mailing;
// throws Failure when there is none.
json::Object mailingState(const std::string& db, const std::string& name, const std::string& id);
// Tells the service that mailings wait for upload in the database (UploadQueued).
void uploadQueued(Ipc::SvcProxy& proxy, const std::string& db, const std::string& name);
// Asks the service for the database's statuses (UpdateStatus); returns its error text.
std::string updateStatus(Ipc::SvcProxy& proxy, const std::string& db, const std::string& name);
// One mailing stored, submitted, uploaded and brought to the operator's status; prints
// every step and throws Failure at the first that goes wrong.
void road(Ipc::SvcProxy& proxy, const std::string& db, const std::string& name, const std::string& owner);

// The object on one line.
std::string compact(const json::Object& obj);

} // namespace vldemo
