/*
 * Works the address out afresh on each call from what the reader returns, and always ends it with
 * a "/".
 */
#include "outside/libVLBackend/BackendConfig.h"

#include <stdexcept>

namespace VLBackend {

BackendConfig::BackendConfig(std::unique_ptr<CfgReaderI> reader) : reader_(std::move(reader))
{
    if (!reader_)
        throw std::invalid_argument("BackendConfig needs a configuration reader");
}

std::string BackendConfig::backendWebUrl() const
{
    const CfgReaderI::LdapConfig ldap = reader_->getLdapConfig();
    std::string url = ldap.backendWebUrl;
    if (url.empty()) {
        const std::string suffix = reader_->dnsSuffix();
        if (suffix.empty() || ldap.application.empty())
            throw std::runtime_error("Backend address unknown for directory application " + ldap.application);
        url = "https://" + ldap.application + "." + suffix;
    }
    // Both paths leave url non-empty, so back() is valid.
    if (url.back() != '/')
        url += '/';
    return url;
}

} // namespace VLBackend
