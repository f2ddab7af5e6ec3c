#pragma once

#include <memory>
#include <string>

namespace VLBackend {

// Works out the address of the backend web site that a directory application stands for.
//
// The rule, first match wins:
//  1. the configuration's LdapConfig object names it: "BackendWebUrl" (used as written,
//     a "/" appended when missing);
//  2. "https://<application>.<suffix>/", where suffix is the configuration's "DnsSuffix"
//     key or, without one, the domain part of the machine's host name;
//  3. neither: std::runtime_error "Backend address unknown for directory application <name>".
class BackendConfig {
public:
    // Where the configuration comes from.
    class CfgReaderI {
    public:
        struct LdapConfig {
            std::string application;    // the directory application ("LdapApplication")
            std::string backendWebUrl;  // an explicit address, empty when not given
        };

        virtual ~CfgReaderI() = default;
        // The DNS suffix to put after the application's name; empty when unknown.
        virtual std::string dnsSuffix() const = 0;
        virtual LdapConfig getLdapConfig() const = 0;
    };

    explicit BackendConfig(std::unique_ptr<CfgReaderI> reader);

    std::string backendWebUrl() const;

private:
    std::unique_ptr<CfgReaderI> reader_;
};

} // namespace VLBackend
