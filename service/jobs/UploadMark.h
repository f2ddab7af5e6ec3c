#pragma once

#include <string>

namespace VLSvc {

// Which operator session holds a mailing's file, kept in the mailing's record so that a
// service killed in the middle of an upload knows on its next start what the operator
// already has: an open session to discard before the mailing goes again, or a confirmed
// one to finish instead of sending the mailing a second time.
struct UploadMark {
    enum class State { None, Open, Confirmed };

    State state = State::None;
    bool site = false;  // false: the first operator address, true: the second
    std::string sessionId;

    // "" for None, else "o" or "c", the site as 0 or 1, ":" and the session id.
    std::string text() const;
    // The form text() writes; anything else (an empty text included) is None.
    static UploadMark parse(const std::string& text);
};

} // namespace VLSvc
