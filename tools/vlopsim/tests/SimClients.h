#pragma once

// Test support: the simulator reached through outside clients only. curl makes the HTTP
// and SMTP requests, openssl makes node tokens, sha1sum hashes files; each runs without a
// shell and with a bounded wait.
#include "shared/foundation/tests/ProcessRunner.h"

#include <boost/filesystem/path.hpp>
#include <boost/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace simtest {

namespace json = boost::json;

struct HttpResult {
    int curlExit = -1;  // 0 when curl got an answer; 7 when the connection was refused
    int status = 0;     // the HTTP status, 0 without an answer
    std::string body;
};

class Clients {
public:
    // Request and reply files go to the folder.
    explicit Clients(boost::filesystem::path scratch);

    // POSTs {"json_rpc": "2.0", "id": 1, "method", "params"} as the service does, to
    // <base><path>, and parses the reply. Fails the test when no JSON object comes back.
    json::object rpc(const std::string& base, const std::string& method, const json::object& params,
                     const std::string& path = "publicinterface/jsonrpc");
    // The raw exchange: POST of `body` (or GET when it is empty) to `url`.
    HttpResult http(const std::string& url, const std::string& body = {});
    // PUT of the file's bytes, with "Content-Range" when `range` is not empty.
    HttpResult put(const std::string& url, const boost::filesystem::path& file, const std::string& range = {});

    // base64 of the JSON text encrypted for the public key, PKCS#1 v1.5, by openssl.
    std::string token(const boost::filesystem::path& publicKeyPem, const std::string& json);
    static std::string sha1sum(const boost::filesystem::path& file);

    const boost::filesystem::path& scratch() const { return scratch_; }

private:
    HttpResult curl(std::vector<std::string> args);

    boost::filesystem::path scratch_;
    unsigned counter_ = 0;
};

// The "error" member of a reply as JSON text, "" when there is none.
std::string errorOf(const json::object& reply);
// The "result" member; fails the test (with the reply) when the call did not succeed.
json::object resultOf(const json::object& reply);

} // namespace simtest
