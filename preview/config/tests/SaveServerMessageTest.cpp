// The Save Server failure text: the service's errors in order, cut with "..." to keep
// the whole within 352 bytes, never inside a UTF-8 character.
#include "preview/config/window/SaveServerMessage.h"

#include <QString>

#include <gtest/gtest.h>

namespace {

const std::string kTail = saveserver::TAIL;

bool endsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Well-formed UTF-8: it survives the round trip through UTF-16.
bool wellFormed(const std::string& text)
{
    return QString::fromUtf8(text).toUtf8().toStdString() == text;
}

TEST(SaveServerMessage, ShortListsWholeLongListsCutWithinTheLimit)
{
    // "é" is two bytes, "€" three: cuts at every offset inside a character happen across
    // the cases.
    const std::string longText = "Änderung für Knoten abgelehnt: Kontingent überschritten, Wert €";
    struct Case {
        const char* name;
        std::vector<std::string> errors;
        bool cut;
    } cases[] = {
        {"none", {}, false},
        {"two short", {"no right", "quota"}, false},
        {"ten long non-ASCII", std::vector<std::string>(10, longText), true},
        {"one byte over", {std::string(349 - 50 - 55 - 2 + 1, 'x')}, true},
        {"at the limit", {std::string(349 - 50 - 55 - 2, 'x')}, false},
    };
    for (const Case& c : cases) {
        const std::string text = saveserver::message(c.errors);
        EXPECT_EQ(text.rfind(saveserver::HEAD, 0), 0u) << c.name;
        EXPECT_LE(text.size(), saveserver::MAX_BYTES) << c.name;
        EXPECT_TRUE(wellFormed(text)) << c.name;
        EXPECT_EQ(endsWith(text, "..." + kTail), c.cut) << c.name;
        EXPECT_TRUE(endsWith(text, kTail)) << c.name;
        if (!c.cut) {
            std::string whole = saveserver::HEAD;
            for (const std::string& error : c.errors)
                whole += error + "; ";
            EXPECT_EQ(text, whole + kTail) << c.name;
        }
    }
    // Every cut offset inside a multi-byte character keeps the text well formed.
    for (std::size_t pad = 0; pad < 4; ++pad) {
        const std::string text = saveserver::message({std::string(pad, 'x') + std::string(100, 'x') + "€€€€€€€€€€€€€€€€€€€€€€€€€€€€€€€€€€€€€€€€€€€€€€€€€€€€€€€€€€€€"});
        EXPECT_TRUE(wellFormed(text)) << pad;
        EXPECT_LE(text.size(), saveserver::MAX_BYTES);
    }
}

} // namespace
