#include "ObjectName.h"

#include "WideText.h"

#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

namespace prn {

namespace {

constexpr std::u16string_view GLOBAL_PREFIX = u"Global\\";
constexpr std::u16string_view LOCAL_PREFIX = u"Local\\";

std::string sha256Hex(std::string_view bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr))
        throw std::runtime_error("SHA-256 failed");
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 0xF];
    }
    return out;
}

} // namespace

std::string posixObjectName(std::u16string_view name)
{
    std::string prefix;
    if (name.starts_with(GLOBAL_PREFIX)) {
        prefix = "/vl.g.";
        name.remove_prefix(GLOBAL_PREFIX.size());
    } else {
        if (name.starts_with(LOCAL_PREFIX))
            name.remove_prefix(LOCAL_PREFIX.size());
        prefix = "/vl.l." + std::to_string(::getuid()) + ".";
    }
    std::string rest = toUtf8(name);
    std::replace(rest.begin(), rest.end(), '/', '_');
    std::replace(rest.begin(), rest.end(), '\\', '_');
    if (prefix.size() + rest.size() > MAX_PLAIN_OBJECT_NAME)
        return prefix + sha256Hex(rest);
    return prefix + rest;
}

} // namespace prn
