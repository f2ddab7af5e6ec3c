#include "preview/config/window/SaveServerMessage.h"

#include <cstring>

namespace saveserver {

namespace {

// The longest prefix of at most limit bytes that ends between two UTF-8 characters.
std::size_t characterBoundary(const std::string& text, std::size_t limit)
{
    if (text.size() <= limit)
        return text.size();
    std::size_t end = limit;
    // A continuation byte (10xxxxxx) at end means the character before it goes on.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return end;
}

} // namespace

std::string message(const std::vector<std::string>& errors)
{
    const std::size_t tail = std::strlen(TAIL);
    std::string text = HEAD;
    for (const std::string& error : errors) {
        text += error;
        text += "; ";
        if (text.size() + tail > LIMIT) {
            text.resize(characterBoundary(text, LIMIT - tail));
            text += "...";
            break;
        }
    }
    return text + TAIL;
}

} // namespace saveserver
