#pragma once

#include "shared/foundation/Json.h"

#include <string>
#include <vector>

namespace Inet {

// Settings for reaching the operator's server: the base URLs of its two sites, the
// proxy with its authentication, and the version text that ends the user agent.
//
// Both URLs are normalised by every constructor and by deserialize: an empty one takes
// the built-in default, one without "http://" or "https://" (any letter case) gets
// "https://" in front, and one not ending in "/" gets "/" appended.
//
// proxyPassword is a secret: serialize writes it as a plain JSON string (the form in
// which the settings travel inside service commands); whoever stores that JSON stores
// the password through platform::DataProtection. dump() never shows it.
struct InetCfg {
    // Positions in proxyAuthMethodsAsStrs().
    enum ProxyAuthMethod { Negotiate = 0, NTLM = 1, Digest = 2, Auto = 3, Basic = 4 };

    // Built-in base URLs of the two sites (build settings); both end in "/".
    static const std::string DEFAULT_SITE;
    static const std::string DEFAULT_SITE2;
    // Path of the JSON-RPC end point under a base URL.
    static const std::string DEFAULT_URL_SUFFIX;

    std::string srvUrl;
    std::string srvUrl2;
    bool useProxy = false;
    bool useDefaultProxy = false;
    std::string proxyUri;
    bool authenticateWithProxy = false;
    bool useAccountCredentials = false;
    std::string proxyAuthMethod;  // the method's name; empty reads as "Auto"
    std::string proxyUserName;
    std::string proxyPassword;
    std::string appVersion;  // never serialised

    // Defaults: the built-in sites, every flag true, nothing else set.
    explicit InetCfg(std::string appVersion);
    InetCfg(std::string srvUrl, std::string srvUrl2, bool useProxy, std::string proxyUri, bool useDefaultProxy,
            bool authenticateWithProxy, bool useAccountCredentials, ProxyAuthMethod method,
            std::string proxyUserName, std::string proxyPassword, std::string appVersion);
    // Every member empty or false, then deserialize (so absent flags read false).
    explicit InetCfg(const json::Object& obj);

    InetCfg(const InetCfg&) = default;
    InetCfg& operator=(const InetCfg&) = default;
    ~InetCfg() = default;

    // A text member takes the key's string (else empty), a flag is true only for JSON
    // true; appVersion keeps its value. The URLs are normalised afterwards.
    void deserialize(const json::Object& obj);
    // Writes only texts that are not empty and flags that are true, and leaves out a
    // URL that equals its built-in default.
    void serialize(json::Object& obj) const;

    std::string srvSiteUrl(const std::string& suffix) const { return srvUrl + suffix; }
    std::string srvSite2Url(const std::string& suffix) const { return srvUrl2 + suffix; }
    std::string srvSiteUrlFor(bool second, const std::string& suffix) const
    {
        return second ? srvSite2Url(suffix) : srvSiteUrl(suffix);
    }

    bool operator==(const InetCfg& other) const = default;

    // The method of proxyAuthMethod (case-insensitive); empty or unknown gives Auto.
    ProxyAuthMethod proxyAuthMethodEnum() const;
    // The name at position v, "Auto" for a value outside the list.
    static std::string proxyAuthMethodFromEnum(ProxyAuthMethod v);
    // "Negotiate", "NTLM", "Digest", "Auto", "Basic": built once, never changed.
    static const std::vector<std::string>& proxyAuthMethodsAsStrs();

    // A readable summary for the log, one line-feed-ended line per fact; no password.
    std::string dump() const;

private:
    void fix();
};

// The SMTP account through which notification e-mail goes out. smtpHost is normalised
// to begin with "smtp://" (any letter case) by the field constructor and deserialize.
// smtpPass is a secret, treated as InetCfg::proxyPassword.
struct EmailCfg {
    static const std::string SMTP_PROT_PREF;  // "smtp://"

    std::string smtpHost;
    std::string smtpSender;
    std::string smtpRecipient;
    bool smtpOverSSL = false;
    bool smtpEnableAuth = false;
    bool smtpUseDefaultCreds = false;
    std::string smtpUser;
    std::string smtpPass;

    EmailCfg() = default;
    EmailCfg(std::string smtpHost, std::string smtpRecipient, std::string smtpSender, bool overSSL, bool enableAuth,
             bool useDefaultCreds, std::string user, std::string pass);
    explicit EmailCfg(const json::Object& obj);

    EmailCfg(const EmailCfg&) = default;
    EmailCfg& operator=(const EmailCfg&) = default;
    ~EmailCfg() = default;

    void deserialize(const json::Object& obj);
    void serialize(json::Object& obj) const;

    bool operator==(const EmailCfg& other) const = default;

    // True when smtpHost is longer than "smtp://".
    bool hasSmtpConfig() const { return smtpHost.size() > SMTP_PROT_PREF.size(); }

    std::string dump() const;

private:
    void fix();
};

} // namespace Inet
