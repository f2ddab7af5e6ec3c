#pragma once

#include <stdexcept>
#include <string>

namespace Inet {

// The exception of every failure of the internet client. The code given to the
// constructor is folded into the text and kept (code()).
//   code 0        the message says it all and is the text unchanged;
//   code > 0      an HTTP status (or the last SMTP reply code);
//   code < 0      a negated libcurl result code.
// With an empty message the text is "Internet request failed with invalid http status
// <code>" (respectively "... with error <|code|>"); otherwise "Internet request error
// ( http status <code> ) : <message>" (respectively "( code <|code|> )").
class Exc : public std::runtime_error {
public:
    Exc(const std::string& message, int code);

    int code() const noexcept { return code_; }
    // The transfer could not reach the server at all: its name or the proxy's did not
    // resolve, or the connection was refused.
    bool unreachable() const noexcept;

private:
    static std::string errAndStatDescr(const std::string& message, int code);

    int code_ = 0;
};

} // namespace Inet
