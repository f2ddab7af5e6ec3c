// The stored summary blob read straight from its bytes must mean exactly what the
// general JSON reading means, for our own form and for anything else a database may hold.
#include "outside/libVLDB/PackInfo.h"
#include "outside/libVLDB/PackInfoBlobReader.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

using Ipc::PackInfoPartial;
using Ipc::UseInfo;
using Ipc::UseInfos;

// The use record times in the tables below are written as plain numbers around this value, so
// changing it or LOCK_AGE changes which locks count as expired.
constexpr std::int64_t NOW = 1800000000;
constexpr std::int64_t LOCK_AGE = 25200;

// Gives the text form of an object that dbSerialize built, so the tests read what the library
// itself writes.
std::string textOf(const json::Object& obj)
{
    std::ostringstream os;
    os << obj;
    return os.str();
}

// Which reader decides a blob: the direct one, the general one, or neither (no JSON object).
enum class Path { Direct, General, Refused };

struct Case {
    const char* name;
    std::string text;
    Path path;
};

// Runs one text through the direct reader, the general JSON reading and fromStoredBlob, which must
// behave like the general one whichever path is taken.
void expectReadersAgree(const Case& c)
{
    SCOPED_TRACE(c.name);
    PackInfoPartial direct;
    // The direct reader reports false both for text it leaves to the general reader and for broken
    // text; it does not throw for either. Only the general reading tells the two apart.
    const bool directRead = Ipc::readStoredBlob(c.text, LOCK_AGE, NOW, direct);
    EXPECT_EQ(directRead, c.path == Path::Direct);
    if (c.path == Path::Refused) {
        EXPECT_THROW(json::strToObject(c.text), json::Exc);
        EXPECT_THROW(PackInfoPartial::fromStoredBlob(c.text, LOCK_AGE, NOW), json::Exc);
        return;
    }
    const PackInfoPartial general(json::strToObject(c.text), LOCK_AGE, NOW);
    // After a false return nothing is assumed about the contents of direct, so it is compared only
    // when the read succeeded.
    if (directRead) {
        EXPECT_EQ(direct, general);
    }
    EXPECT_EQ(PackInfoPartial::fromStoredBlob(c.text, LOCK_AGE, NOW), general);
}

TEST(StoredBlob, OurOwnFormIsReadDirectlyAndMeansTheSame)
{
    const UseInfos users{UseInfo(UseInfo::OPEN_PROCESSING, "pc7", "anna", 4711, NOW - 5),
                         UseInfo(UseInfo::UPLOAD_LOCK, "srv1", "", 0, NOW - 10)};
    // The title mixes characters that must be escaped in JSON (quote, backslash, tab, a control
    // character) with multi-byte ones, and the received time is negative.
    const PackInfoPartial full(3, 9, 12, 1700000100, -1700000200, "Quarterly \"statement\"\\ \t\x01 Grüße 😀", "ready",
                               users, "cfg-1");
    const PackInfoPartial counters(0, -2147483647, 2147483647, 0, 0, "", "", UseInfos(), "");
    // The digit count picks the path for integers: 18 digits always fit in 64 bits and are read
    // directly; 9223372036854775807 fits too but has 19 and goes to the general reader; the
    // 20-digit number fits nowhere and is refused. Process 4294967297 is beyond 32 bits but stays
    // on the direct path, so both readers must convert it alike. The raw NUL text is given its
    // length of 12, because a string built from the bare literal would end at the NUL.
    const Case cases[] = {
        {"every field", textOf(full.dbSerialize()), Path::Direct},
        {"zeros and extremes", textOf(counters.dbSerialize()), Path::Direct},
        {"no blob", "", Path::Direct},
        {"empty object", "{}", Path::Direct},
        {"white space and another key order", " \n{ \"us\" : [ ] ,\r\n\"ti\"\t:\"a\" , \"dc\" : -0 }\n ", Path::Direct},
        {"missing keys", R"({"ti":"only the title"})", Path::Direct},
        {"a repeated key keeps its last value", R"({"ti":"first","dc":1,"ti":"last","dc":2})", Path::Direct},
        {"every simple escape", R"({"ti":"\"\\\/\b\f\n\r\t"})", Path::Direct},
        {"unicode escapes and a surrogate pair", R"({"tx":"caf\u00e9 \u20AC \ud83d\ude00"})", Path::Direct},
        {"raw UTF-8", "{\"cfg\":\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\"}", Path::Direct},
        {"18 digits", R"({"sb":999999999999999999,"rc":-999999999999999999})", Path::Direct},
        {"use records: unknown state dropped, stale processing lock dropped, old upload lock kept",
         R"({"us":[{"s":7,"h":"x"},{"s":0,"h":"pc1","t":1},{"s":2,"h":"srv","t":1},{"h":"pc2","u":"bo","p":4294967297,"t":1799999999}]})",
         Path::Direct},
        {"use records: repeated member", R"({"us":[{"s":2,"s":0,"h":"a","h":"b","t":1800000000}]})", Path::Direct},
        {"use records: repeated list", R"({"us":[{"s":2}],"us":[{"s":2,"h":"second"}]})", Path::Direct},

        {"19 digits", R"({"sb":9223372036854775807})", Path::General},
        {"a real", R"({"dc":1.5})", Path::General},
        {"an exponent", R"({"rc":1e3})", Path::General},
        {"a number as text", R"({"dc":"3"})", Path::General},
        {"a text as number", R"({"ti":5})", Path::General},
        {"null", R"({"tx":null})", Path::General},
        {"true", R"({"cfg":true})", Path::General},
        {"an unknown key", R"({"zz":1,"ti":"t"})", Path::General},
        {"an escaped key", R"({"t\u0069":"t"})", Path::General},
        {"use records not a list", R"({"us":{"s":2}})", Path::General},
        {"a use record not an object", R"({"us":[1,"x",{"s":2}]})", Path::General},
        {"a use record with an unknown member", R"({"us":[{"s":2,"x":1}]})", Path::General},
        {"a use record with a text state", R"({"us":[{"s":"2"}]})", Path::General},

        {"an array", "[1]", Path::Refused},
        {"truncated", R"({"ti":"abc)", Path::Refused},
        {"a trailing comma", R"({"ti":"a",})", Path::Refused},
        {"text after the object", R"({"ti":"a"} x)", Path::Refused},
        {"a second object", R"({}{})", Path::Refused},
        {"a leading zero", R"({"dc":01})", Path::Refused},
        {"a lone minus", R"({"dc":-})", Path::Refused},
        {"too big for 64 bits", R"({"sb":99999999999999999999})", Path::Refused},
        {"an escaped NUL", R"({"ti":"a\u0000b"})", Path::Refused},
        {"a lone low surrogate", R"({"ti":"\udc00"})", Path::Refused},
        {"a high surrogate without its pair", R"({"ti":"\ud83d x"})", Path::Refused},
        {"an unknown escape", R"({"ti":"\q"})", Path::Refused},
        {"a short unicode escape", R"({"ti":"\u12"})", Path::Refused},
        {"a raw control character", "{\"ti\":\"a\x01\"}", Path::Refused},
        {"a raw NUL", std::string("{\"ti\":\"a\0b\"}", 12), Path::Refused},
        {"a stray continuation byte", "{\"ti\":\"a\x80\"}", Path::Refused},
        {"an overlong form", "{\"ti\":\"\xC0\xAF\"}", Path::Refused},
        {"an encoded surrogate", "{\"ti\":\"\xED\xA0\x80\"}", Path::Refused},
        {"above U+10FFFF", "{\"ti\":\"\xF4\x90\x80\x80\"}", Path::Refused},
        {"a truncated sequence", "{\"ti\":\"\xE2\x82\"}", Path::Refused},
    };
    for (const Case& c : cases)
        expectReadersAgree(c);
}

// The values the direct reader fills, checked on their own, so that a fault shared by
// both readers would still show.
TEST(StoredBlob, DirectReadGivesTheStoredValues)
{
    PackInfoPartial read;
    // The two literals join into one object. The read is asserted because the comparison below
    // means nothing if the reader declined the text.
    ASSERT_TRUE(Ipc::readStoredBlob(
        R"({"dc":3,"lp":-7,"pc":9,"sb":1700000000,"rc":-5,"ti":"T\u00e9\n","tx":"s","cfg":"c",)"
        R"("us":[{"s":0,"h":"pc7","u":"anna","p":4711,"t":1799999000},{"s":0,"h":"old","t":1},{"s":2,"h":"srv1","t":1}]})",
        LOCK_AGE, NOW, read));
    // Two of the three use records remain. The pc7 lock is 1000 old against a limit of 25200 and
    // stays; the one on host old has time 1 and is dropped; the upload lock with the same time 1
    // is kept. Its missing user and process read as an empty string and 0.
    const PackInfoPartial expected(3, -7, 9, 1700000000, -5, "T\xC3\xA9\n", "s",
                                   UseInfos{UseInfo(UseInfo::OPEN_PROCESSING, "pc7", "anna", 4711, 1799999000),
                                            UseInfo(UseInfo::UPLOAD_LOCK, "srv1", "", 0, 1)},
                                   "c");
    EXPECT_EQ(read, expected);
}

} // namespace
