/*
 * Looks the settings up in the JSON object on each call. The host name is fixed at construction,
 * from the caller or from localHostName(), and matters only when "DnsSuffix" yields no text.
 */
#include "outside/libVLBackend/JsonCfgReader.h"

#include <netdb.h>
#include <unistd.h>

#include <climits>
#include <memory>

namespace VLBackend {

JsonCfgReader::JsonCfgReader(json::Object cfg, std::string hostName)
    : cfg_(std::move(cfg)), hostName_(std::move(hostName))
{
}

JsonCfgReader::JsonCfgReader(json::Object cfg) : JsonCfgReader(std::move(cfg), localHostName()) {}

std::string JsonCfgReader::dnsSuffix() const
{
    std::string suffix = cfg_["DnsSuffix"].asStringSafe();
    if (suffix.empty()) {
        const auto dot = hostName_.find('.');
        if (dot != std::string::npos)
            suffix = hostName_.substr(dot + 1);
    }
    // Dots go at both ends because backendWebUrl() adds its own separator: ".corp.example."
    // becomes "corp.example", and "." becomes empty, which counts as unknown.
    while (!suffix.empty() && suffix.front() == '.')
        suffix.erase(0, 1);
    while (!suffix.empty() && suffix.back() == '.')
        suffix.pop_back();
    return suffix;
}

BackendConfig::CfgReaderI::LdapConfig JsonCfgReader::getLdapConfig() const
{
    LdapConfig ldap;
    ldap.application = cfg_["LdapApplication"].asStringSafe();
    const json::Value section = cfg_["LdapConfig"];
    if (section.isObject())
        ldap.backendWebUrl = section.asObject()["BackendWebUrl"].asStringSafe();
    return ldap;
}

std::string JsonCfgReader::localHostName()
{
    char name[HOST_NAME_MAX + 1] = {};
    // The last byte is held back from gethostname, so the zeroed array stays terminated even for a
    // name that fills it.
    if (::gethostname(name, sizeof name - 1) != 0)
        return {};
    addrinfo hints{};
    hints.ai_flags = AI_CANONNAME;
    addrinfo* found = nullptr;
    if (::getaddrinfo(name, nullptr, &hints, &found) != 0 || !found)
        return name;
    // Frees the resolver's list after the returned string has been copied out of it.
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> guard(found, &::freeaddrinfo);
    return found->ai_canonname ? std::string(found->ai_canonname) : std::string(name);
}

} // namespace VLBackend
