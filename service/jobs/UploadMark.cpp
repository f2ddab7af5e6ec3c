/*
 * Turns the record of an upload session into a short text and back.
 */
#include "service/jobs/UploadMark.h"

namespace VLSvc {

std::string UploadMark::text() const
{
    if (state == State::None || sessionId.empty())
        return {};
    return std::string(state == State::Open ? "o" : "c") + (site ? "1" : "0") + ":" + sessionId;
}

UploadMark UploadMark::parse(const std::string& text)
{
    UploadMark mark;
    // The size is tested first so the three indexes exist; "o1:" has no id and gives None, "o1:ab"
    // is accepted.
    if (text.size() < 4 || (text[0] != 'o' && text[0] != 'c') || (text[1] != '0' && text[1] != '1') || text[2] != ':')
        return mark;
    mark.state = text[0] == 'o' ? State::Open : State::Confirmed;
    mark.site = text[1] == '1';
    mark.sessionId = text.substr(3);
    return mark;
}

} // namespace VLSvc
