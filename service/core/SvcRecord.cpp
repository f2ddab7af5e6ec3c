// The service record: how Config's record settings are stored in the configuration
// database and handed to the administration tools.
#include "service/core/Config.h"

#include "platform/dataprotection/DataProtection.h"
#include "shared/foundation/KeyScramble.h"
#include "shared/foundation/Log.h"

#include <sstream>

namespace VLSvc {

namespace {

constexpr const char* kNodeId = "node_id";
constexpr const char* kKeyId = "key_id";
constexpr const char* kKeyData = "key_data";
constexpr const char* kCfgUpdateMins = "cfg_update_mins";
constexpr const char* kMaxSyncUploads = "max_sync_uploads";
// Secrets of the internet and e-mail settings, stored protected like the node key.
constexpr const char* kSecretMembers[] = {"ProxyPassword", "SmtpPass"};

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
    if (value.isEmpty() || (value.*isKind)())
        return value;
    logError(std::string("Service configuration member \"") + name + "\" is not " + kind + "; ignored");
    return json::Value();
}

// A stored secret in plain text; a protected value that no longer decrypts gives the
// empty text and one error line (naming the member, never the value).
std::string readSecret(const std::string& stored, const char* member)
{
    if (stored.empty() || !platform::DataProtection::isProtected(stored))
        return stored;
    try {
        return platform::DataProtection::machine().unprotect(stored, member);
    } catch (const std::exception& e) {
        logError(std::string("Service configuration member \"") + member + "\" cannot be read: " + e.what());
        return {};
    }
}

std::string protectSecret(const std::string& plain, const char* member)
{
    return plain.empty() ? plain : platform::DataProtection::machine().protect(plain, member);
}

// "key_data" as stored: protected, scrambled (older records) or plain PEM.
std::string readKey(const std::string& stored)
{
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

std::uint32_t storedDifference(std::uint32_t value, std::uint32_t def)
{
    return value - def;  // modulo 2^32
}

} // namespace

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
    for (const char* member : kSecretMembers)
        if (record.hasField(member))
            record.setAt(member, protectSecret(record[member].asStringSafe(), member));
    if (nodeRego.enrolled()) {
        record.setAt(kNodeId, nodeRego.nodeId);
        record.setAt(kKeyId, nodeRego.keyId);
        record.setAt(kKeyData, protectSecret(nodeRego.key, kKeyData));
    }
    const std::uint32_t minutes = cfgUpdateMinutes.load();
    if (minutes != DEF_CFG_UPDATE_MINUTES)
        record.setAt(kCfgUpdateMins, storedDifference(minutes, DEF_CFG_UPDATE_MINUTES));
    const std::uint32_t uploads = maxSimultaneousUploads.load();
    if (uploads != DEF_MAX_UPLOADS)
        record.setAt(kMaxSyncUploads, storedDifference(uploads, DEF_MAX_UPLOADS));
    return record;
}

void Config::applySvcRecord(const json::Object& stored)
{
    json::Object record = stored.deepCopy().asObject();
    const NodeRego node = readNodeRego(record);
    const json::Value minutes = memberOfKind(record, kCfgUpdateMins, &json::Value::isInt, "an integer");
    const json::Value uploads = memberOfKind(record, kMaxSyncUploads, &json::Value::isInt, "an integer");
    for (const char* member : kSecretMembers) {
        const json::Value secret = memberOfKind(record, member, &json::Value::isString, "a string");
        if (secret.isString())
            record.setAt(member, readSecret(secret.asString(), member));
    }

    if (record.empty()) {
        Log::Lock lock(LogPriority::Info);
        lock.logStreamLine() << "No service configuration in DB" << std::endl;
    } else if (g_LogVerbose) {
        Log::Lock lock(LogPriority::Trace);
        lock.logStreamLine() << "Service rego from DB: " << node.nodeId << "," << node.keyId
                             << std::endl;
    }

    inetCfg.deserialize(record);
    if (!srvUrlOverride.empty())
        inetCfg.srvUrl = srvUrlOverride;
    if (!srvUrl2Override.empty())
        inetCfg.srvUrl2 = srvUrl2Override;
    emailCfg.deserialize(record);
    nodeRego = node;
    cfgUpdateMinutes.store(static_cast<std::uint32_t>(minutes.asIntSafe()) + DEF_CFG_UPDATE_MINUTES);
    maxSimultaneousUploads.store(static_cast<std::uint32_t>(uploads.asIntSafe()) + DEF_MAX_UPLOADS);
}

std::string Config::svcRecordPrint() const
{
    std::ostringstream os;
    os << "Config:\n" << inetCfg.dump() << emailCfg.dump();
    if (nodeRego.enrolled())
        os << "Upload Node id: " << nodeRego.nodeId << "\nUpload Key id: " << nodeRego.keyId;
    else
        os << "Upload Node not registered";
    const std::uint32_t minutes = cfgUpdateMinutes.load();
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
    if (!inet.empty())
        settings.setAt("inet", inet);
    json::Object email;
    emailCfg.serialize(email);
    if (!email.empty())
        settings.setAt("email", email);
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

} // namespace VLSvc
