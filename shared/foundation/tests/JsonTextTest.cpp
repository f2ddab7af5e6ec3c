// Our JSON reader and writer against jansson's own, on the same texts and trees: the
// reader and writer take short cuts for the common shapes, and those must never give
// a result jansson would not.
#include "shared/foundation/JsonFastText.h"

#include <gtest/gtest.h>
#include <jansson.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Decref {
    void operator()(json_t* node) const { json_decref(node); }
};
using Node = std::unique_ptr<json_t, Decref>;

std::string janssonText(const json_t* node)
{
    std::unique_ptr<char, decltype(&std::free)> text(json_dumps(node, JSON_COMPACT), &std::free);
    return text ? std::string(text.get()) : std::string("<refused>");
}

std::string janssonReading(const std::string& text)
{
    json_error_t err;
    Node node(json_loadb(text.data(), text.size(), 0, &err));
    if (!node)
        return std::string("error: ") + err.text;
    return janssonText(node.get());
}

// What the short cut writes; trees it declines go to jansson.
std::string ourText(const json_t* node, bool& declined)
{
    std::string text;
    declined = !json::detail::appendCompactText(node, text);
    return declined ? janssonText(node) : text;
}

// What the short cut reads from the text, written by jansson; texts it declines go to
// jansson, so they read as jansson reads them.
std::string ourReading(const std::string& text)
{
    Node node(json::detail::parseCommonText(text.data(), text.size()));
    if (!node)
        return janssonReading(text);
    return janssonText(node.get());
}

TEST(JsonText, ReadingMatchesJanssonOnEveryShape)
{
    const std::string texts[] = {
        "{}", " { } ", "{\"a\":1}", "{\"a\":-0}", "{\"a\":-12,\"b\":123456789012345678}",
        "{\"a\":1234567890123456789}", "{\"a\":99999999999999999999}", "{\"a\":01}", "{\"a\":-}",
        "{\"a\":1.5}", "{\"a\":1e3}", "{\"a\":-0.0}", "{\"a\":true,\"b\":false,\"c\":null}",
        "{\"a\":tru}", "{\"a\":truex}", "{\"a\":nul}",
        "{\"s\":\"plain text\"}", "{\"s\":\"q\\\"b\\\\s\\/n\\n\\r\\t\\b\\f\"}", "{\"s\":\"\\u00e4\\u0041\"}",
        "{\"s\":\"\\ud83d\\ude00\"}", "{\"s\":\"\\u0000\"}", "{\"s\":\"\\x\"}", "{\"s\":\"tab\there\"}",
        "{\"s\":\"\xc3\xa4\xe2\x82\xac\xf0\x9f\x98\x80\"}", "{\"s\":\"\xc3\"}", "{\"s\":\"\xed\xa0\x80\"}",
        "{\"s\":\"\xc0\xaf\"}", "{\"s\":\"\xf4\x90\x80\x80\"}", "{\"s\":\"\xff\"}", "{\"\xc3\xa4\":1}",
        "{\"k\":1,\"k\":2}", "{\"k\":{\"k\":[1,[2,{}],[]]}}", "{\"a\":[1,2,]}", "{\"a\":1,}", "{\"a\" 1}",
        "{\"a\":1} x", "{\"a\":1}\n\t ", "[1]", "1", "\"s\"", "", " ", "{\"a\":\"unterminated}",
        "{\"a\":1", "{\"a\"", "{\"a\":[1 2]}", std::string("{\"a\":1}\0", 8), std::string("{\"a\":\"x\0y\"}", 11),
        std::string(300, '[') + std::string(300, ']'), "{\"a\":" + std::string(300, '[') + std::string(300, ']') + "}",
    };
    for (const std::string& text : texts)
        EXPECT_EQ(ourReading(text), janssonReading(text)) << text;
}

// Random trees with strings full of what needs escaping or checking; our text must be
// jansson's, and reading it back must give jansson's reading.
TEST(JsonText, WritingMatchesJanssonOnRandomTrees)
{
    std::mt19937 random(20240611);
    const std::vector<std::string> pieces = {
        "a", "Z", " ", "\"", "\\", "/", "\n", "\r", "\t", "\b", "\f", std::string(1, '\0'), "\x01", "\x1f", "\x7f",
        "\xc3\xa4", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "\xff", "\xc3", "\xed\xa0\x80", "\xe0\x80\x80", std::string(40, 'x'),
    };
    const auto randomString = [&](bool allowInvalid) {
        std::string s;
        const int n = static_cast<int>(random() % 6);
        for (int i = 0; i < n; ++i) {
            const std::string& piece = pieces[random() % pieces.size()];
            const bool invalid = piece == "\xff" || piece == "\xc3" || piece == "\xed\xa0\x80" || piece == "\xe0\x80\x80";
            if (!invalid || allowInvalid)
                s += piece;
        }
        return s;
    };
    std::function<json_t*(int, bool)> make = [&](int depth, bool allowInvalid) -> json_t* {
        const int kind = depth > 3 ? static_cast<int>(random() % 6) : static_cast<int>(random() % 8);
        switch (kind) {
        case 0: return json_integer(static_cast<json_int_t>(random()) - (1LL << 31));
        case 1: return json_real(static_cast<double>(random() % 100000) / 7.0);
        case 2: return json_true();
        case 3: return json_null();
        case 4:
        case 5: {
            const std::string s = randomString(allowInvalid);
            return json_stringn_nocheck(s.data(), s.size());
        }
        case 6: {
            json_t* arr = json_array();
            for (int i = static_cast<int>(random() % 4); i > 0; --i)
                json_array_append_new(arr, make(depth + 1, allowInvalid));
            return arr;
        }
        default: {
            json_t* obj = json_object();
            for (int i = static_cast<int>(random() % 4); i > 0; --i) {
                const std::string key = randomString(allowInvalid);
                json_object_setn_new_nocheck(obj, key.data(), key.size(), make(depth + 1, allowInvalid));
            }
            return obj;
        }
        }
    };
    for (int round = 0; round < 400; ++round) {
        const bool allowInvalid = round % 4 == 3;
        json_t* root = json_object();
        for (int i = static_cast<int>(random() % 5); i > 0; --i) {
            const std::string key = randomString(allowInvalid);
            json_object_setn_new_nocheck(root, key.data(), key.size(), make(1, allowInvalid));
        }
        const Node tree(root);
        const std::string expected = janssonText(tree.get());
        bool declined = false;
        ASSERT_EQ(ourText(tree.get(), declined), expected) << "round " << round;
        // Only bad UTF-8 is left to jansson (whose writer then fails, or, in keys,
        // writes what it has).
        ASSERT_EQ(declined, expected == "<refused>" || (allowInvalid && declined)) << "round " << round;
        if (expected != "<refused>") {
            ASSERT_EQ(ourReading(expected), janssonReading(expected)) << "round " << round;
        }
    }
}

} // namespace
