/*
 * Splits the text in one pass: quoted says whether blanks count as text, inArg whether an argument
 * has begun, and both carry over between characters.
 */
#include "platform/process/CommandLine.h"

namespace platform {

std::vector<std::string> splitCommandLine(const std::string& text)
{
    std::vector<std::string> args;
    std::string current;
    bool inArg = false;
    bool quoted = false;
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (!quoted && (c == ' ' || c == '\t')) {
            if (inArg)
                args.push_back(std::move(current));
            current.clear();
            inArg = false;
            ++i;
            continue;
        }
        // Set for a quote as well, so a "" b gives three arguments, the middle one empty.
        inArg = true;
        if (c == '\\') {
            size_t slashes = 0;
            while (i < text.size() && text[i] == '\\')
                ++slashes, ++i;
            if (i < text.size() && text[i] == '"') {
                current.append(slashes / 2, '\\');
                // Three backslashes and a quote give one backslash and a literal quote; after an
                // even count the quote is left for the next round, which toggles quoted.
                if (slashes % 2) {
                    current += '"';
                    ++i;
                }
            } else {
                current.append(slashes, '\\');
            }
            continue;
        }
        if (c == '"')
            quoted = !quoted;
        else
            current += c;
        ++i;
    }
    if (inArg)
        args.push_back(std::move(current));
    return args;
}

} // namespace platform
