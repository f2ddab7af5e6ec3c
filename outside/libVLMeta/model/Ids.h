#pragma once

#include <functional>
#include <string>

// Mailing ids, document ids and page names. Each of them becomes part of a file name
// (the exported ".vlm" file, the temporary container, the page-data folders), so every
// one read from stored or received metadata is checked before it is used.
namespace vlmeta {

// Characters in a mailing id: 100 random bits as Crockford base32.
inline constexpr std::size_t JOB_ID_LENGTH = 20;
// Longest mailing or document id accepted on load.
inline constexpr std::size_t MAX_ID_LENGTH = 64;

// A fresh id: JOB_ID_LENGTH characters of 0-9 and A-Z without I, L, O and U.
std::string newJobId();

// [0-9A-Za-z_.-]{1,64}, neither "." nor "..".
bool isValidId(const std::string& id);
// As isValidId; "DDT" + four or more digits + ".TDD" names may be longer.
bool isValidPageName(const std::string& name);

// Throw std::runtime_error naming the key ("Mailing metadata: invalid <key> ...").
void checkId(const std::string& id, const char* key);
void checkPageName(const std::string& name, const char* key);

// The configuration id the process works for (the owner set by
// CVLJob::setStatusFolderCfgId and the creator set by resetCreatorCfgId). The
// connection layer installs the hook; without one the id is "".
using IdInUseHook = std::function<std::string()>;
void setIdInUseHook(IdInUseHook hook);
std::string idInUse();

} // namespace vlmeta
