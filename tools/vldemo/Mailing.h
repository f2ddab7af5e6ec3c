#pragma once
// vldemo mailing: a mailing's summary as the database server stores it, for the run
// command's check of a captured print.

#include <string>

namespace vldemo {

// Prints "<id> <folder> <status> <pages>" of the mailing in database `db` of the database
// server on 127.0.0.1:`port`. Throws Failure when the server cannot be asked or holds no
// such mailing.
void printMailing(const std::string& host, const std::string& port, const std::string& db, const std::string& id);

} // namespace vldemo
