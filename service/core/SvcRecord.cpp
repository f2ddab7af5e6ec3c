// The service record: how Config's record settings are stored in the configuration
// database and handed to the administration tools.
#include "service/core/Config.h"

#include "platform/dataprotection/DataProtection.h"
#include "shared/foundation/KeyScramble.h"
#include "shared/foundation/Log.h"

#include <sstream>

namespace VLSvc {

namespace {

// The same member names serve the stored record and the settings handed to the tools, but the two
// counts differ in meaning: the record holds their difference from the default, the tools get the
// plain value.
constexpr const char* kNodeId = "node_id";
constexpr const char* kKeyId = "key_id";
constexpr const char* kKeyData = "key_data";
constexpr const char* kCfgUpdateMins = "cfg_update_mins";
constexpr const char* kMaxSyncUploads = "max_sync_uploads";
// Secrets of the internet and e-mail settings, stored protected like the node key.
constexpr const char* kProxyPassword = "ProxyPassword";
constexpr const char* kSmtpPass = "SmtpPass";
// Saving and loading both walk this list, so a name added here is protected on the way out and
// decrypted on the way in. Hiding it from clients is separate: getUiSettings calls hideSecret for
// each member by name.
constexpr const char* kSecretMembers[] = {kProxyPassword, kSmtpPass};

// A settings object as a client may see it: the password's member replaced by a flag
// that tells whether one is stored.
void hideSecret(json::Object& settings, const char* member, const char* flag)
{
    if (!settings.hasField(member))
        return;
    // Has to be read before the erase below, which takes the value away.
    const bool stored = !settings[member].asStringSafe().empty();
    settings.erase(member);
    // The flag is written only when a password exists; its absence tells the client that none is
    // stored.
    if (stored)
        settings.setAt(flag, true);
}

// The password a write leaves: the written one, else the stored one, unless the write
// says with its flag false that none is wanted any more.
std::string keptSecret(const std::string& written, const std::string& stored, const json::Object& settings,
                       const char* flag)
{
    if (!written.empty())
        return written;
    // Only an explicit boolean false drops the password. With "abc" stored and nothing written, a
    // missing flag keeps "abc", while false gives the empty text.
    const json::Value wanted = settings[flag];
    return wanted.isBool() && !wanted.asBool() ? std::string() : stored;
}

void logError(const std::string& text)
{
    Log::Lock lock(LogPriority::Error);
    lock.logStreamLine() << text << std::endl;
}

// The member when it has the expected kind; otherwise a log line and an empty value.
json::Value memberOfKind(const json::Object& record, const char* name, bool (json::Value::*isKind)() const noexcept,
                         const char* kind)
{
    const json::Value value = record[name];
    // An empty value passes without a log line, so an optional member may be missing quietly; only
    // a value of another kind is reported.
    if (value.isEmpty() || (value.*isKind)())
        return value;
    logError(std::string("Service configuration member \"") + name + "\" is not " + kind + "; ignored");
    return json::Value();
}

// A stored secret in plain text; a protected value that no longer decrypts gives the
// empty text and one error line (naming the member, never the value).
std::string readSecret(const std::string& stored, const char* member)
{
    // Unprotected text is returned as it is, so a record that holds a plain password still loads.
    if (stored.empty() || !platform::DataProtection::isProtected(stored))
        return stored;
    try {
        // protectSecret passes the same member name when it stores the value; keep the two calls
        // in step.
        return platform::DataProtection::machine().unprotect(stored, member);
    } catch (const std::exception& e) {
        logError(std::string("Service configuration member \"") + member + "\" cannot be read: " + e.what());
        return {};
    }
}

std::string protectSecret(const std::string& plain, const char* member)
{
    // Empty text stays empty rather than becoming a protected value, and readSecret returns it
    // unchanged.
    return plain.empty() ? plain : platform::DataProtection::machine().protect(plain, member);
}

// "key_data" as stored: protected, scrambled (older records) or plain PEM.
std::string readKey(const std::string& stored)
{
    // The two marked forms are tested first; whatever carries neither mark is returned as PEM
    // without a check of its content.
    if (platform::DataProtection::isProtected(stored))
        return readSecret(stored, kKeyData);
    if (Encrypt::isScrambled(stored)) {
        try {
            return Encrypt::unscramblePEMKey(stored);
        } catch (const std::exception& e) {
            logError(std::string("Service configuration member \"key_data\" cannot be read: ") + e.what());
            return {};
        }
    }
    return stored;
}

// Unsigned arithmetic lets a value below the default survive the round trip: with a default of
// 240, a value of 60 is stored as 4294967116, and adding 240 modulo 2^32 gives 60 again.
std::uint32_t storedDifference(std::uint32_t value, std::uint32_t def)
{
    return value - def;  // modulo 2^32
}

} // namespace

// Reads the stored record as well as the "rego" object of an administration tool. Because readKey
// takes all three key forms, the scrambled key that getUiSettings hands out can come back through
// here. A key that cannot be read leaves the ids in place with an empty key.
Config::NodeRego Config::readNodeRego(const json::Object& obj)
{
    const json::Value nodeId = memberOfKind(obj, kNodeId, &json::Value::isInt, "an integer");
    const json::Value keyId = memberOfKind(obj, kKeyId, &json::Value::isInt, "an integer");
    const json::Value keyData = memberOfKind(obj, kKeyData, &json::Value::isString, "a string");
    NodeRego node;
    node.nodeId = nodeId.asIntSafe();
    node.keyId = keyId.asIntSafe();
    node.key = keyData.isString() ? readKey(keyData.asString()) : std::string();
    return node;
}

json::Object Config::serializeSvcRecord() const
{
    json::Object record;
    inetCfg.serialize(record);
    emailCfg.serialize(record);
    // The serialize calls above put the passwords into the record as plain text, so this loop must
    // follow both of them and run before the record is returned.
    for (const char* member : kSecretMembers)
        if (record.hasField(member))
            record.setAt(member, protectSecret(record[member].asStringSafe(), member));
    // Without a registration none of the three node members is written.
    if (nodeRego.enrolled()) {
        record.setAt(kNodeId, nodeRego.nodeId);
        record.setAt(kKeyId, nodeRego.keyId);
        record.setAt(kKeyData, protectSecret(nodeRego.key, kKeyData));
    }
    // Each count is loaded once into a local, so the comparison and the stored difference use the
    // same value even if another thread changes the atomic meanwhile. A count at its default is
    // left out of the record.
    const std::uint32_t minutes = cfgUpdateMinutes.load();
    if (minutes != DEF_CFG_UPDATE_MINUTES)
        record.setAt(kCfgUpdateMins, storedDifference(minutes, DEF_CFG_UPDATE_MINUTES));
    const std::uint32_t uploads = maxSimultaneousUploads.load();
    if (uploads != DEF_MAX_UPLOADS)
        record.setAt(kMaxSyncUploads, storedDifference(uploads, DEF_MAX_UPLOADS));
    return record;
}

// Replaces the record settings as a whole. SvcCfgProc passes an empty object when the reply holds
// none, and that runs through the same steps.
void Config::applySvcRecord(const json::Object& stored)
{
    // The secrets are decrypted in place further down, so the work is done on a deep copy and the
    // caller's object keeps its protected values.
    json::Object record = stored.deepCopy().asObject();
    const NodeRego node = readNodeRego(record);
    const json::Value minutes = memberOfKind(record, kCfgUpdateMins, &json::Value::isInt, "an integer");
    const json::Value uploads = memberOfKind(record, kMaxSyncUploads, &json::Value::isInt, "an integer");
    for (const char* member : kSecretMembers) {
        const json::Value secret = memberOfKind(record, member, &json::Value::isString, "a string");
        if (secret.isString())
            record.setAt(member, readSecret(secret.asString(), member));
    }

    // An empty record is not an error: it is logged and then applied like any other.
    if (record.empty()) {
        Log::Lock lock(LogPriority::Info);
        lock.logStreamLine() << "No service configuration in DB" << std::endl;
    } else if (g_LogVerbose) {
        Log::Lock lock(LogPriority::Trace);
        lock.logStreamLine() << "Service rego from DB: " << node.nodeId << "," << node.keyId
                             << std::endl;
    }

    // The overrides must come after deserialize, which would otherwise overwrite them. A non-empty
    // srvUrl afterwards is also what waitSvcRecord takes as the sign of a successful load.
    inetCfg.deserialize(record);
    if (!srvUrlOverride.empty())
        inetCfg.srvUrl = srvUrlOverride;
    if (!srvUrl2Override.empty())
        inetCfg.srvUrl2 = srvUrl2Override;
    emailCfg.deserialize(record);
    nodeRego = node;
    // Undoes storedDifference: the cast and the addition work modulo 2^32, so a wrapped difference
    // comes back as the original count.
    cfgUpdateMinutes.store(static_cast<std::uint32_t>(minutes.asIntSafe()) + DEF_CFG_UPDATE_MINUTES);
    maxSimultaneousUploads.store(static_cast<std::uint32_t>(uploads.asIntSafe()) + DEF_MAX_UPLOADS);
}

std::string Config::svcRecordPrint() const
{
    std::ostringstream os;
    os << "Config:\n" << inetCfg.dump() << emailCfg.dump();
    // Of the registration only the two ids are printed, not the key.
    if (nodeRego.enrolled())
        os << "Upload Node id: " << nodeRego.nodeId << "\nUpload Key id: " << nodeRego.keyId;
    else
        os << "Upload Node not registered";
    const std::uint32_t minutes = cfgUpdateMinutes.load();
    // Minutes are split for reading: 135 prints as "2h:15m".
    os << "\nMax concurrent uploads: " << maxSimultaneousUploads.load() << '\n'
       << "Re-sync User Config every: " << minutes / 60 << "h:" << minutes % 60 << "m\n";
    return os.str();
}

json::Object Config::getUiSettings(bool adminTool) const
{
    json::Object settings{{kCfgUpdateMins, cfgUpdateMinutes.load()}, {kMaxSyncUploads, maxSimultaneousUploads.load()}};
    writeFile(settings);
    json::Object inet;
    inetCfg.serialize(inet);
    // Hiding comes before the test for emptiness, so settings that held nothing but an empty
    // password leave no "inet" object behind.
    hideSecret(inet, kProxyPassword, PROXY_PASSWORD_SET);
    if (!inet.empty())
        settings.setAt("inet", inet);
    json::Object email;
    emailCfg.serialize(email);
    hideSecret(email, kSmtpPass, SMTP_PASS_SET);
    if (!email.empty())
        settings.setAt("email", email);
    // An administration tool gets the whole registration, with the key scrambled, and can send it
    // back through applyUiSettings; any other client sees just the node id.
    if (nodeRego.enrolled()) {
        if (adminTool)
            settings.setAt("rego", json::Object{{kNodeId, nodeRego.nodeId},
                                                {kKeyId, nodeRego.keyId},
                                                {kKeyData, Encrypt::scramblePEMKey(nodeRego.key)}});
        else
            settings.setAt(kNodeId, nodeRego.nodeId);
    }
    return settings;
}

// Starts from the current settings and lays the written ones over them. The address overrides are
// not applied here; guardedUiChanges and applyUiSettings do that after the call.
Inet::InetCfg Config::uiInetCfg(const json::Object& settings) const
{
    const json::Object written = settings["inet"].asObjectSafe();
    Inet::InetCfg next = inetCfg;
    next.deserialize(written);
    next.proxyPassword = keptSecret(next.proxyPassword, inetCfg.proxyPassword, written, PROXY_PASSWORD_SET);
    return next;
}

Inet::EmailCfg Config::uiEmailCfg(const json::Object& settings) const
{
    const json::Object written = settings["email"].asObjectSafe();
    Inet::EmailCfg next = emailCfg;
    next.deserialize(written);
    // The stored password comes from the current settings, not from next, which deserialize has
    // already worked on.
    next.smtpPass = keptSecret(next.smtpPass, emailCfg.smtpPass, written, SMTP_PASS_SET);
    return next;
}

// Compares what a write would leave with the current settings and changes nothing itself. The
// result holds one label for each guarded group that differs and is empty when none does; the
// counts and the registration are not looked at.
std::vector<std::string> Config::guardedUiChanges(const json::Object& settings) const
{
    Inet::InetCfg next = uiInetCfg(settings);
    // The overrides replace whatever address a write names, as at the restart.
    if (!srvUrlOverride.empty())
        next.srvUrl = srvUrlOverride;
    if (!srvUrl2Override.empty())
        next.srvUrl2 = srvUrl2Override;
    const std::string application = settings["LdapApplication"].asStringSafe();
    std::vector<std::string> changes;
    if (next.srvUrl != inetCfg.srvUrl || next.srvUrl2 != inetCfg.srvUrl2 ||
        (!application.empty() && application != ldapApplication))
        changes.emplace_back("operator addresses");
    // The addresses are set back before the comparison, so a write that changes only srvUrl
    // reports "operator addresses" and not "proxy" as well.
    Inet::InetCfg proxyOnly = next;
    proxyOnly.srvUrl = inetCfg.srvUrl;
    proxyOnly.srvUrl2 = inetCfg.srvUrl2;
    if (!(proxyOnly == inetCfg))
        changes.emplace_back("proxy");
    if (!(uiEmailCfg(settings) == emailCfg))
        changes.emplace_back("SMTP");
    return changes;
}

} // namespace VLSvc
