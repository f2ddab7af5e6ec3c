/*
 * Keeps string settings in one JSON file that is parsed afresh on each call, with no state held
 * between calls. Reading finds the folder, loads the document and looks up the key, then the value
 * name. Writing loads the same way but under a lock, changes one entry and replaces the whole
 * file.
 */
#include "UserRegistry.h"

#include "AtomicFile.h"
#include "Folders.h"
#include "LastError.h"
#include "WideText.h"

#include <boost/json.hpp>

namespace prn {

namespace json = boost::json;

namespace {

constexpr mode_t STORE_MODE = 0600;

std::optional<std::filesystem::path> storeFolder()
{
    auto local = localAppDataFolder();
    if (!local)
        return std::nullopt;
    return *local / "Vellomar";
}

// An unreadable file, a parse error and a root that is not an object all give an empty store, so a
// reader finds nothing and a writer starts afresh.
json::object loadStore(const std::filesystem::path& path)
{
    auto text = readWholeFile(path);
    if (!text)
        return {};
    json::error_code error;
    json::value v = json::parse(*text, error);
    if (error || !v.is_object())
        return {};
    return v.as_object();
}

} // namespace

std::optional<std::u16string> UserRegistry::readString(std::u16string_view key, std::u16string_view valueName)
{
    auto folder = storeFolder();
    if (!folder) {
        setLastError(ERROR_PATH_NOT_FOUND);
        return std::nullopt;
    }
    json::object store = loadStore(*folder / "registry.json");
    auto* k = store.if_contains(toUtf8(key));
    auto* v = k && k->is_object() ? k->as_object().if_contains(toUtf8(valueName)) : nullptr;
    if (!v || !v->is_string()) {
        setLastError(ERROR_FILE_NOT_FOUND);
        return std::nullopt;
    }
    return toUtf16(std::string_view(v->as_string()));
}

bool UserRegistry::writeString(std::u16string_view key, std::u16string_view valueName, std::u16string_view text)
{
    auto folder = storeFolder();
    std::error_code error;
    // create_directories returns false for a folder that already exists, so the comma operator
    // drops its result and tests the error code.
    if (!folder || (std::filesystem::create_directories(*folder, error), error)) {
        setLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    // Taken before loading, so that two writers cannot start from the same document and lose one
    // change.
    FileLock lock(*folder / "registry.lock");
    if (!lock)
        return false;
    const auto path = *folder / "registry.json";
    json::object store = loadStore(path);
    json::value& k = store[toUtf8(key)];
    if (!k.is_object())
        k = json::object();
    k.as_object()[toUtf8(valueName)] = toUtf8(text);
    return writeFileAtomically(path, json::serialize(store) + "\n", STORE_MODE);
}

} // namespace prn
