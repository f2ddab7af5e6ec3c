/*
 * Puts the code into the message, so what() alone shows it.
 */
#include "platform/esl/Error.h"

namespace esl {

Error::Error(int code, const std::string& text)
    : std::runtime_error(text + " (engine error " + std::to_string(code) + ")"), code_(code)
{
}

} // namespace esl
