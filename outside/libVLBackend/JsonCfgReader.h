#pragma once

#include "outside/libVLBackend/BackendConfig.h"
#include "shared/foundation/Json.h"

#include <string>

namespace VLBackend {

// Reads the backend settings from a configuration object:
//   "LdapApplication": the directory application;
//   "LdapConfig": { "BackendWebUrl": explicit address };
//   "DnsSuffix": the suffix to use instead of the host name's domain.
// Keys of another type count as missing.
class JsonCfgReader : public BackendConfig::CfgReaderI {
public:
    // hostName: the machine's fully qualified name, whose part after the first "." is
    // the default DNS suffix.
    JsonCfgReader(json::Object cfg, std::string hostName);
    explicit JsonCfgReader(json::Object cfg);

    std::string dnsSuffix() const override;
    LdapConfig getLdapConfig() const override;

    // The machine's canonical host name (as the resolver gives it), or the plain host
    // name when it cannot be resolved.
    static std::string localHostName();

private:
    json::Object cfg_;
    std::string hostName_;
};

} // namespace VLBackend
