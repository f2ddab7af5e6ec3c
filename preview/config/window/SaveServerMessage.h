#pragma once

#include <string>
#include <vector>

// The box text of a Save Server whose push to the operator's server failed: the errors
// the service listed, cut with "..." so that the whole text stays within MAX_BYTES, then
// the warning tail. The cut never splits a UTF-8 character.
namespace saveserver {

inline constexpr const char* HEAD = "Error(s) while synchronizing changes with server:\n";
inline constexpr const char* TAIL = "\nSome or even all of your changes might have been lost!";
inline constexpr std::size_t LIMIT = 349;
inline constexpr std::size_t MAX_BYTES = 352;

std::string message(const std::vector<std::string>& errors);

} // namespace saveserver
