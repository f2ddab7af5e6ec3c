/*
 * Makes new ids, decides which ids and page names are acceptable, and answers which configuration
 * id the process works for. The check functions turn a false answer from the predicates into
 * std::runtime_error, so a caller may use the value once they return. A page name passes either in
 * its stored form or as a plain id. The hook sits in one process-wide slot that setIdInUseHook and
 * idInUse share under one mutex.
 */
#include "outside/libVLMeta/model/Ids.h"

#include "shared/foundation/Random.h"

#include <mutex>
#include <stdexcept>

namespace vlmeta {

namespace {

constexpr char kCrockford[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

bool idChar(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '.' ||
           c == '-';
}

// The minimum of 11 is 3 + 4 digits + 4; tested first, it keeps size() - 4 from wrapping below
// zero.
bool isStoredPageName(const std::string& name)
{
    // "DDT" digits{4,} ".TDD"
    if (name.size() < 11 || name.compare(0, 3, "DDT") != 0 || name.compare(name.size() - 4, 4, ".TDD") != 0)
        return false;
    for (std::size_t i = 3; i < name.size() - 4; ++i) {
        if (name[i] < '0' || name[i] > '9')
            return false;
    }
    return true;
}

std::mutex& hookMutex()
{
    static std::mutex m;
    return m;
}

IdInUseHook& hookSlot()
{
    static IdInUseHook hook;
    return hook;
}

} // namespace

std::string newJobId()
{
    // 20 characters of 5 bits need 100 bits: four fresh 32-bit draws give 128.
    std::uint32_t words[4] = {randomUInt(), randomUInt(), randomUInt(), randomUInt()};
    std::string id;
    id.reserve(JOB_ID_LENGTH);
    for (std::size_t i = 0; i < JOB_ID_LENGTH; ++i) {
        const std::size_t bit = i * 5;
        // Two neighbouring words are joined because a character can straddle them: for i = 6, bit
        // is 30 and shift is 29, so the value takes the last 2 bits of words[0] and the first 3 of
        // words[1].
        const std::uint64_t pair = (static_cast<std::uint64_t>(words[bit / 32]) << 32) |
                                   (bit / 32 + 1 < 4 ? words[bit / 32 + 1] : 0u);
        const unsigned shift = static_cast<unsigned>(64 - 5 - bit % 32);
        id.push_back(kCrockford[(pair >> shift) & 31u]);
    }
    return id;
}

bool isValidId(const std::string& id)
{
    if (id.empty() || id.size() > MAX_ID_LENGTH || id == "." || id == "..")
        return false;
    for (char c : id) {
        if (!idChar(c))
            return false;
    }
    return true;
}

bool isValidPageName(const std::string& name)
{
    return isStoredPageName(name) || isValidId(name);
}

void checkId(const std::string& id, const char* key)
{
    if (!isValidId(id))
        throw std::runtime_error(std::string("Mailing metadata: invalid \"") + key + "\" \"" +
                                 id.substr(0, MAX_ID_LENGTH) + (id.size() > MAX_ID_LENGTH ? "...\"" : "\""));
}

void checkPageName(const std::string& name, const char* key)
{
    if (!isValidPageName(name))
        throw std::runtime_error(std::string("Mailing metadata: invalid page name in \"") + key + "\" \"" +
                                 name.substr(0, MAX_ID_LENGTH) + (name.size() > MAX_ID_LENGTH ? "...\"" : "\""));
}

void setIdInUseHook(IdInUseHook hook)
{
    std::lock_guard<std::mutex> lock(hookMutex());
    hookSlot() = std::move(hook);
}

std::string idInUse()
{
    // Copied under the lock and called after its release, so a hook that itself calls
    // setIdInUseHook doesn't deadlock on the mutex.
    IdInUseHook hook;
    {
        std::lock_guard<std::mutex> lock(hookMutex());
        hook = hookSlot();
    }
    return hook ? hook() : std::string();
}

} // namespace vlmeta
