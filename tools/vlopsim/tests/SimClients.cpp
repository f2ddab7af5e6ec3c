/*
 * Runs curl, openssl and sha1sum as child processes and turns what they print or write into values
 * the tests compare. HTTP traffic passes through curl(), which runs the process and collects exit
 * code, status and body; http() and put() only choose its arguments, and rpc() adds the JSON
 * envelope and parses the answer. One counter numbers the files in the scratch folder, so the
 * calls of one object do not overwrite each other's files. The free functions at the end take a
 * parsed reply apart.
 */
#include "tools/vlopsim/tests/SimClients.h"

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include <stdexcept>

namespace simtest {

namespace {

// Longer than the 30 seconds curl gets from --max-time, so a hanging request ends by curl's own
// timeout and yields its exit code.
constexpr auto kClientWait = std::chrono::seconds(60);

std::string trimmed(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

} // namespace

Clients::Clients(boost::filesystem::path scratch) : scratch_(std::move(scratch)) {}

HttpResult Clients::curl(std::vector<std::string> args)
{
    // A fresh number per call keeps an earlier reply from being read as this one when curl writes
    // no file.
    const boost::filesystem::path out = scratch_ / ("reply-" + std::to_string(++counter_));
    std::vector<std::string> argv{"curl", "-s", "-S", "--max-time", "30", "-o", out.string(), "-w", "%{http_code}"};
    argv.insert(argv.end(), args.begin(), args.end());
    const testsupport::ProcessResult run = testsupport::runProcess(argv, kClientWait);
    HttpResult result;
    result.curlExit = run.exitCode;
    // The body goes to the file, so standard output holds only the -w text: "201" becomes 201, and
    // the "000" curl prints without an answer becomes 0.
    result.status = std::atoi(run.out.c_str());
    if (boost::filesystem::exists(out))
        result.body = testsupport::readFile(out);
    return result;
}

HttpResult Clients::http(const std::string& url, const std::string& body)
{
    // An empty body selects GET, so a POST without content cannot be sent through here.
    if (body.empty())
        return curl({url});
    const boost::filesystem::path request = scratch_ / ("request-" + std::to_string(++counter_));
    testsupport::writeFile(request, body);
    return curl({"-H", "Content-Type: application/json", "--data-binary", "@" + request.string(), url});
}

json::object Clients::rpc(const std::string& base, const std::string& method, const json::object& params,
                          const std::string& path)
{
    const json::object call{{"json_rpc", "2.0"}, {"id", 1}, {"method", method}, {"params", params}};
    const HttpResult result = http(base + path, json::serialize(call));
    // With an error code, parse reports malformed text instead of throwing, and the check below
    // can show the whole exchange.
    json::error_code ec;
    json::value reply = json::parse(result.body, ec);
    if (result.curlExit != 0 || result.status != 200 || ec || !reply.is_object()) {
        ADD_FAILURE() << method << ": curl " << result.curlExit << ", HTTP " << result.status << ", body "
                      << result.body;
        // ADD_FAILURE does not stop the test; the caller goes on with an empty object.
        return {};
    }
    return reply.as_object();
}

HttpResult Clients::put(const std::string& url, const boost::filesystem::path& file, const std::string& range)
{
    // The empty "Expect:" removes the header curl may add itself, so the body is sent without
    // waiting for a 100 Continue.
    std::vector<std::string> args{"-T", file.string(), "-H", "Expect:"};
    if (!range.empty())
        args.insert(args.end(), {"-H", "Content-Range: " + range});
    args.push_back(url);
    return curl(args);
}

std::string Clients::token(const boost::filesystem::path& publicKeyPem, const std::string& json)
{
    const auto plain = scratch_ / ("token-" + std::to_string(++counter_) + ".json");
    // The counter is not raised again, so both files of a token carry the same number.
    const auto cipher = scratch_ / ("token-" + std::to_string(counter_) + ".bin");
    testsupport::writeFile(plain, json);
    testsupport::runOk({"openssl", "pkeyutl", "-encrypt", "-pubin", "-inkey", publicKeyPem.string(), "-pkeyopt",
                        "rsa_padding_mode:pkcs1", "-in", plain.string(), "-out", cipher.string()},
                       kClientWait);
    return trimmed(testsupport::runOk({"openssl", "base64", "-A", "-in", cipher.string()}, kClientWait));
}

std::string Clients::sha1sum(const boost::filesystem::path& file)
{
    const std::string line = testsupport::runOk({"sha1sum", "-b", file.string()}, kClientWait);
    return line.substr(0, line.find(' '));
}

std::string errorOf(const json::object& reply)
{
    const auto* error = reply.if_contains("error");
    // Serializing the member makes even a null error a non-empty text ("null"), so "" means that
    // the member is absent.
    return error ? json::serialize(*error) : std::string();
}

json::object resultOf(const json::object& reply)
{
    const auto* result = reply.if_contains("result");
    if (!result || !result->is_object() || reply.contains("error")) {
        ADD_FAILURE() << "not a successful reply: " << json::serialize(reply);
        return {};
    }
    return result->as_object();
}


} // namespace simtest
