/*
 * Holds the server, proxy and e-mail settings and converts them to and from JSON and into text for
 * people. The constructors here and both deserialize() methods end in fix(), which completes
 * server URLs and the SMTP scheme, so freshly built or loaded settings are in normal form. Writing
 * leaves out empty texts, false flags and default servers, and reading counts on missing keys to
 * bring the same values back. The two directions share one set of key names.
 */
#include "shared/inet/InetCfg.h"

#include "generated/InetDefaults.h"

#include <boost/algorithm/string/predicate.hpp>

#include <sstream>
#include <utility>

namespace Inet {

// These strings are set up during static initialization, so a global InetCfg in another source
// file could run fix() before they have their values.
const std::string InetCfg::DEFAULT_SITE = VL_INET_DEFAULT_SITE;
const std::string InetCfg::DEFAULT_SITE2 = VL_INET_DEFAULT_SITE2;
const std::string InetCfg::DEFAULT_URL_SUFFIX = "publicinterface/jsonrpc";
const std::string EmailCfg::SMTP_PROT_PREF = "smtp://";

namespace {

// The names are part of the stored format: after a rename, settings saved under the old key are no
// longer found.
const char* const kSrvUrl = "SrvURL";
const char* const kSrvUrl2 = "SrvURL2";
const char* const kUseProxy = "UseProxy";
const char* const kUseDefaultProxy = "UseDefaultProxy";
const char* const kProxyUri = "ProxyURI";
const char* const kAuthWithProxy = "AuthenticateWithProxy";
const char* const kUseAccountCreds = "UseAccountCredentials";
const char* const kProxyAuthMethod = "ProxyAuthenticationMethod";
const char* const kProxyUserName = "ProxyUserName";
const char* const kProxyPassword = "ProxyPassword";

const char* const kSmtpHost = "SmtpHost";
const char* const kSmtpSender = "SmtpSender";
const char* const kSmtpRecipient = "SmtpRecipient";
const char* const kSmtpOverSsl = "SmtpOverSSL";
const char* const kSmtpEnableAuth = "SmtpEnableAuth";
const char* const kSmtpUseDefaultCreds = "SmtpUseDefaultCreds";
const char* const kSmtpUser = "SmtpUser";
const char* const kSmtpPass = "SmtpPass";

std::string readText(const json::Object& obj, const char* key) { return obj[key].asStringSafe(); }
bool readFlag(const json::Object& obj, const char* key) { return obj[key].asBoolSafe(); }

// An empty value writes nothing and does not remove a key already in obj, so the caller should
// pass an object without old settings.
void writeText(json::Object& obj, const char* key, const std::string& value)
{
    if (!value.empty())
        obj.setAt(key, json::Value(value));
}
// Only true is written. Loading therefore depends on a missing key reading as false, even for
// flags that the appVersion constructor sets to true.
void writeFlag(json::Object& obj, const char* key, bool value)
{
    if (value)
        obj.setAt(key, json::Value(true));
}

void fixUrl(std::string& url, const std::string& def)
{
    if (url.empty()) {
        // The default is taken exactly as defined, without the steps below, so serialize() can
        // recognize it by plain comparison.
        url = def;
        return;
    }
    if (!boost::istarts_with(url, "http://") && !boost::istarts_with(url, "https://"))
        url.insert(0, "https://");
    // The URL cannot be empty here, so back() is valid. DEFAULT_URL_SUFFIX has no leading slash
    // and relies on this one when it is appended.
    if (url.back() != '/')
        url += '/';
}

} // namespace

// Starts with the system's proxy and the account's credentials. The server URLs are empty until
// fix() fills in the defaults, and the empty proxyAuthMethod counts as Auto.
InetCfg::InetCfg(std::string appVersion)
    : useProxy(true),
      useDefaultProxy(true),
      authenticateWithProxy(true),
      useAccountCredentials(true),
      appVersion(std::move(appVersion))
{
    fix();
}

// The parameters hide the members of the same name and are moved from, so code added to the body
// must not read them. fix() is a member function and sees the members.
InetCfg::InetCfg(std::string srvUrl, std::string srvUrl2, bool useProxy, std::string proxyUri, bool useDefaultProxy,
                 bool authenticateWithProxy, bool useAccountCredentials, ProxyAuthMethod method,
                 std::string proxyUserName, std::string proxyPassword, std::string appVersion)
    : srvUrl(std::move(srvUrl)),
      srvUrl2(std::move(srvUrl2)),
      useProxy(useProxy),
      useDefaultProxy(useDefaultProxy),
      proxyUri(std::move(proxyUri)),
      authenticateWithProxy(authenticateWithProxy),
      useAccountCredentials(useAccountCredentials),
      proxyAuthMethod(proxyAuthMethodFromEnum(method)),
      proxyUserName(std::move(proxyUserName)),
      proxyPassword(std::move(proxyPassword)),
      appVersion(std::move(appVersion))
{
    fix();
}

InetCfg::InetCfg(const json::Object& obj) { deserialize(obj); }

// Replaces the server and proxy settings but does not touch appVersion, which serialize() leaves
// out as well.
void InetCfg::deserialize(const json::Object& obj)
{
    srvUrl = readText(obj, kSrvUrl);
    srvUrl2 = readText(obj, kSrvUrl2);
    useProxy = readFlag(obj, kUseProxy);
    useDefaultProxy = readFlag(obj, kUseDefaultProxy);
    proxyUri = readText(obj, kProxyUri);
    authenticateWithProxy = readFlag(obj, kAuthWithProxy);
    useAccountCredentials = readFlag(obj, kUseAccountCreds);
    proxyAuthMethod = readText(obj, kProxyAuthMethod);
    proxyUserName = readText(obj, kProxyUserName);
    proxyPassword = readText(obj, kProxyPassword);
    // Turns servers that serialize() left out back into the defaults.
    fix();
}

void InetCfg::serialize(json::Object& obj) const
{
    // A default server is not stored, so such settings follow the default of whichever build loads
    // them.
    if (srvUrl != DEFAULT_SITE)
        writeText(obj, kSrvUrl, srvUrl);
    if (srvUrl2 != DEFAULT_SITE2)
        writeText(obj, kSrvUrl2, srvUrl2);
    writeFlag(obj, kUseProxy, useProxy);
    writeFlag(obj, kUseDefaultProxy, useDefaultProxy);
    writeText(obj, kProxyUri, proxyUri);
    writeFlag(obj, kAuthWithProxy, authenticateWithProxy);
    writeFlag(obj, kUseAccountCreds, useAccountCredentials);
    writeText(obj, kProxyAuthMethod, proxyAuthMethod);
    writeText(obj, kProxyUserName, proxyUserName);
    writeText(obj, kProxyPassword, proxyPassword);
}

// Looks the name up without regard to case and uses its position as the enum value: "digest" is
// found at index 2. Empty or unknown text gives Auto instead of an error.
InetCfg::ProxyAuthMethod InetCfg::proxyAuthMethodEnum() const
{
    if (proxyAuthMethod.empty())
        return Auto;
    const auto& names = proxyAuthMethodsAsStrs();
    for (size_t i = 0; i < names.size(); ++i)
        if (boost::iequals(names[i], proxyAuthMethod))
            return static_cast<ProxyAuthMethod>(i);
    return Auto;
}

std::string InetCfg::proxyAuthMethodFromEnum(ProxyAuthMethod v)
{
    const auto& names = proxyAuthMethodsAsStrs();
    // As unsigned, a negative value becomes a very large one, so the single comparison below
    // catches both ends of the range and falls back to Auto.
    const auto index = static_cast<unsigned>(v);
    return index < names.size() ? names[index] : names[Auto];
}

// The order must match the values of ProxyAuthMethod, because both conversions use the position as
// the number. A new method has to be added at the same place in both.
const std::vector<std::string>& InetCfg::proxyAuthMethodsAsStrs()
{
    static const std::vector<std::string> names{"Negotiate", "NTLM", "Digest", "Auto", "Basic"};
    return names;
}

// Shows only the settings that take effect: with the proxy off nothing about it is listed, and the
// proxy URL appears only when the default proxy is not used. proxyPassword is not printed, and a
// new secret field should be kept out too.
std::string InetCfg::dump() const
{
    std::ostringstream out;
    out << "Server URL 1: " << srvUrl << '\n' << "Server URL 2: " << srvUrl2 << '\n';
    if (!useProxy)
        return out.str() + "Proxy disabled\n";
    out << "Proxy enabled\n";
    if (useDefaultProxy)
        out << "Using default proxy\n";
    else
        out << "Using proxy URL: " << proxyUri << '\n';
    // The user name and method are listed only when a login of its own is set up for the proxy;
    // with account credentials they are left out.
    if (!authenticateWithProxy)
        out << "Not using proxy authentication\n";
    else if (useAccountCredentials)
        out << "Using default proxy credentials\n";
    else
        out << "Proxy user name: " << proxyUserName << '\n'
            << "Proxy authentication method: " << proxyAuthMethod << '\n';
    return out.str();
}

void InetCfg::fix()
{
    fixUrl(srvUrl, DEFAULT_SITE);
    fixUrl(srvUrl2, DEFAULT_SITE2);
}

// Takes the recipient before the sender, while the members and keys list the sender first. Both
// are strings, so swapped arguments still compile.
EmailCfg::EmailCfg(std::string smtpHost, std::string smtpRecipient, std::string smtpSender, bool overSSL,
                   bool enableAuth, bool useDefaultCreds, std::string user, std::string pass)
    : smtpHost(std::move(smtpHost)),
      smtpSender(std::move(smtpSender)),
      smtpRecipient(std::move(smtpRecipient)),
      smtpOverSSL(overSSL),
      smtpEnableAuth(enableAuth),
      smtpUseDefaultCreds(useDefaultCreds),
      smtpUser(std::move(user)),
      smtpPass(std::move(pass))
{
    fix();
}

EmailCfg::EmailCfg(const json::Object& obj) { deserialize(obj); }

void EmailCfg::deserialize(const json::Object& obj)
{
    smtpHost = readText(obj, kSmtpHost);
    smtpSender = readText(obj, kSmtpSender);
    smtpRecipient = readText(obj, kSmtpRecipient);
    smtpOverSSL = readFlag(obj, kSmtpOverSsl);
    smtpEnableAuth = readFlag(obj, kSmtpEnableAuth);
    smtpUseDefaultCreds = readFlag(obj, kSmtpUseDefaultCreds);
    smtpUser = readText(obj, kSmtpUser);
    smtpPass = readText(obj, kSmtpPass);
    fix();
}

// The host is written with the scheme that fix() added, and loading it again changes nothing.
// False flags and empty texts leave no key, as in InetCfg.
void EmailCfg::serialize(json::Object& obj) const
{
    writeText(obj, kSmtpHost, smtpHost);
    writeText(obj, kSmtpSender, smtpSender);
    writeText(obj, kSmtpRecipient, smtpRecipient);
    writeFlag(obj, kSmtpOverSsl, smtpOverSSL);
    writeFlag(obj, kSmtpEnableAuth, smtpEnableAuth);
    writeFlag(obj, kSmtpUseDefaultCreds, smtpUseDefaultCreds);
    writeText(obj, kSmtpUser, smtpUser);
    writeText(obj, kSmtpPass, smtpPass);
}

// Gives one fixed line when SMTP is not configured, whatever the other fields hold. smtpPass is
// not printed.
std::string EmailCfg::dump() const
{
    if (!hasSmtpConfig())
        return "SMTP not configured\n";
    std::ostringstream out;
    out << "SMTP URL: " << smtpHost << '\n'
        << "SMTP recipient: " << smtpRecipient << '\n'
        << "SMTP sender: " << smtpSender << '\n'
        << (smtpOverSSL ? "Secure SMTP enabled\n" : "Secure SMTP not enabled\n")
        << (smtpEnableAuth ? "SMTP authentication enabled\n" : "SMTP authentication not enabled\n")
        << (smtpUseDefaultCreds ? "SMTP using default credentials\n" : "SMTP not using default credentials\n")
        << "SMTP user: " << smtpUser << '\n';
    return out.str();
}

void EmailCfg::fix()
{
    // An "smtps://" host is left as written: prefixing it would give "smtp://smtps://…",
    // a URL no server answers.
    if (!smtpHost.empty() && !boost::istarts_with(smtpHost, SMTP_PROT_PREF) &&
        !boost::istarts_with(smtpHost, "smtps://"))
        smtpHost.insert(0, SMTP_PROT_PREF);
}

} // namespace Inet
