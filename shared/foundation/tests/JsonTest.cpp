/*
 * Pins down how the JSON handles, containers and text functions behave: which reads and changes
 * are refused, when two handles share their content, and what text is read and written. Refusals
 * run through excText() and are compared with the full message, so rewording a message breaks a
 * test here. Many results are compared as text, through dump() or written(), which shows order and
 * nesting at once. The last test holds the UTF-8 repair against jansson itself, so the library and
 * not the repair decides what is valid.
 */
#include "shared/foundation/Json.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The text of the json::Exc that fn throws, or "" when it throws none.
std::string excText(const std::function<void()>& fn)
{
    // Only json::Exc is caught. Any other exception leaves this function and fails the test that
    // called it.
    try {
        fn();
    } catch (const json::Exc& e) {
        return e.what();
    }
    return "";
}

// A new stream carries no format words, so this is the compact form with the keys in insertion
// order.
std::string written(const json::Object& obj)
{
    std::ostringstream os;
    os << obj;
    return os.str();
}

// ---- empty, null and numbers ----------------------------------------------------------

TEST(JsonValue, EmptyNullAndMissingAreDistinct)
{
    // Null is a JSON value of its own, while empty means that there is no value at all.
    EXPECT_TRUE(json::NULL_VALUE.isNull());
    EXPECT_FALSE(json::NULL_VALUE.isEmpty());

    json::Value none;
    EXPECT_TRUE(none.isEmpty());
    EXPECT_FALSE(none.isNull());

    const json::Object obj{{"a", 1}};
    // A missing key, or an index one past the end, reads as an empty handle and does not throw.
    EXPECT_TRUE(obj["missing"].isEmpty());
    EXPECT_FALSE(obj["missing"].isNull());
    const json::Array arr{1};
    EXPECT_TRUE(arr[1].isEmpty());

    // Every type test but isEmpty is false on an empty handle.
    EXPECT_FALSE(none.isBool() || none.isInt() || none.isFloat() || none.isString() || none.isArray() ||
                 none.isObject());
}

TEST(JsonValue, IntegerConstructorsKeepTheirBits)
{
    struct Case {
        json::Value value;
        std::int64_t expected;
    };
    // Integers are held as signed 64 bits. 4294967295u still fits and stays positive, but
    // ULLONG_MAX, which is 64 one bits, reads back as -1, and 0x8000000000000000 as INT64_MIN.
    const Case cases[] = {
        {json::Value(static_cast<unsigned char>(255)), 255},
        {json::Value(static_cast<short>(-2)), -2},
        {json::Value(static_cast<unsigned short>(65535)), 65535},
        {json::Value(-7), -7},
        {json::Value(4294967295u), 4294967295LL},
        {json::Value(LONG_MIN), LONG_MIN},
        {json::Value(ULLONG_MAX), -1},
        {json::Value(0x8000000000000000ULL), INT64_MIN},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(c.value.isInt()) << c.expected;
        EXPECT_EQ(c.value.asInt(), c.expected);
    }
    EXPECT_TRUE(json::Value(true).asBool());
    EXPECT_FALSE(json::Value(false).asBool());
    EXPECT_TRUE(json::Value(2.5).isFloat());
}

TEST(JsonValue, EqualityIsStructuralAndTypeStrict)
{
    EXPECT_EQ(json::Value(), json::Value());
    EXPECT_NE(json::Value(), json::NULL_VALUE);
    // The types must match before the content counts: the integer 1 is not the float 1.0.
    EXPECT_NE(json::Value(1), json::Value(1.0));
    // One side is built in code and the other parsed from text, so they share nothing and are
    // equal by content alone.
    EXPECT_EQ(json::Value(json::Object{{"a", json::Array{1, "x"}}}),
              json::Value(json::strToObject(R"({"a":[1,"x"]})")));
    EXPECT_NE(json::Value(json::Object{{"a", 1}}), json::Value(json::Object{{"a", 2}}));
}

// ---- strict and safe reads ------------------------------------------------------------

TEST(JsonValue, StrictReadsNameBothTypes)
{
    const json::Value empty;
    const json::Value integer(3);
    const json::Value real(2.5);
    const json::Value text("x");
    const json::Value obj = json::Object{};
    // Each read is kept as a function, because it must run inside excText(), where the exception
    // is caught.
    struct Case {
        std::function<void()> read;
        const char* text;
    };
    // Strict reads convert nothing: even an integer read as a float is refused, though
    // asFloatSafe() accepts it. The message names the type found first and the wanted type second.
    const Case cases[] = {
        {[&] { empty.asString(); }, "JSON error: Wrong type: empty. Expected type: string"},
        {[&] { integer.asFloat(); }, "JSON error: Wrong type: integer. Expected type: float"},
        {[&] { real.asInt(); }, "JSON error: Wrong type: float. Expected type: integer"},
        {[&] { text.asBool(); }, "JSON error: Wrong type: string. Expected type: boolean"},
        {[&] { json::NULL_VALUE.c_str(); }, "JSON error: Wrong type: null. Expected type: string"},
        {[&] { obj.asArray(); }, "JSON error: Wrong type: object. Expected type: array"},
        {[&] { json::Value(true).asObject(); }, "JSON error: Wrong type: boolean. Expected type: object"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(excText(c.read), c.text);
}

TEST(JsonValue, SafeReadsFallBackWithoutThrowing)
{
    const json::Value empty;
    EXPECT_EQ(empty.asStringSafe(), "");
    EXPECT_STREQ(empty.c_strSafe(), "");
    EXPECT_FALSE(empty.asBoolSafe());
    // Integer to float is the one conversion shown here: 3 gives 3.0. The other way 2.5 gives the
    // fallback 0 and not a truncated 2, the string "1" is not parsed, and the integer 1 does not
    // count as true.
    EXPECT_EQ(json::Value(3).asFloatSafe(), 3.0);
    EXPECT_EQ(json::Value(2.5).asIntSafe(), 0);
    EXPECT_EQ(json::Value(2.5).asFloatSafe(), 2.5);
    EXPECT_EQ(json::Value("1").asIntSafe(), 0);
    EXPECT_FALSE(json::Value(1).asBoolSafe());
    // The length goes with the string, so the zero byte in the middle does not cut it down to "a".
    EXPECT_EQ(json::Value(std::string("a\0b", 3)).asStringSafe(), std::string("a\0b", 3));

    // A fitting container is shared; anything else gives a fresh one attached to nothing.
    json::Value holder = json::Object{{"k", 1}};
    json::Object shared = holder.asObjectSafe();
    // isSameVal() asks whether two handles share one content; equal content in two places is not
    // enough, as the deep copy test shows.
    EXPECT_TRUE(shared.isSameVal(holder));
    json::Array fresh = holder.asArraySafe();
    EXPECT_TRUE(fresh.isArray());
    // holder is an object, so this array is new and the change to it must not show in holder.
    fresh.push_back(1);
    EXPECT_EQ(holder.dump(), R"({"k":1})");
    EXPECT_TRUE(json::Value(5).asObjectSafe().empty());
}

TEST(JsonValue, ViewsAreTheVeryHandle)
{
    json::Value holder = json::Array{1, 2};
    // On a named handle asArray() gives a reference to that same handle, as the equal addresses
    // prove. A change through the view is therefore a change of holder, with nothing to store
    // back.
    json::Array& view = holder.asArray();
    EXPECT_EQ(static_cast<void*>(&view), static_cast<void*>(&holder));
    view.push_back(3);
    EXPECT_EQ(holder.dump(), "[1,2,3]");
}


// A member read out of a container is a temporary: viewing it must not leave a
// reference to a handle that is gone once the parent drops the member.
TEST(JsonValue, ViewOfATemporaryOutlivesTheParentsMember)
{
    json::Object parent;
    parent.setAt("list", json::Array{1, 2, 3});
    parent.setAt("inner", json::Object{{"k", "v"}});

    // The member handle on the right ends with this statement. The view must therefore be a handle
    // of its own, whose life the const reference extends to the end of the test, and which keeps
    // the three elements when clear() drops the parent's hold on them.
    const json::Array& list = parent["list"].asArray();
    const json::Object& inner = parent["inner"].asObject();
    parent.clear();

    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[2].asInt(), 3);
    EXPECT_EQ(inner["k"].asString(), "v");

    int sum = 0;
    json::Object again;
    again.setAt("list", json::Array{4, 5});
    // Before C++23 a range for extends the life of the last result only, so the handle from
    // again["list"] is gone before the first step. The loop sees 4 and 5 only if asArray()
    // returned a handle of its own.
    for (const json::Value& item : again["list"].asArray())
        sum += static_cast<int>(item.asInt());
    EXPECT_EQ(sum, 9);
}
// ---- sharing and copy-on-write --------------------------------------------------------

TEST(JsonCopyOnWrite, ChangingACopyLeavesTheOriginal)
{
    json::Object first{{"a", 1}};
    json::Object copy = first;
    EXPECT_TRUE(copy.isSameVal(first));
    // The first change separates copy from first. Setting "a" afterwards replaces its value in
    // place, so it stays ahead of "b" in the text.
    copy.setAt("b", 2);
    copy.setAt("a", 10);
    EXPECT_FALSE(copy.isSameVal(first));
    EXPECT_EQ(written(first), R"({"a":1})");
    EXPECT_EQ(written(copy), R"({"a":10,"b":2})");

    json::Array list{1, 2, 3};
    json::Array other = list;
    // Step by step, other goes from [1,2,3] to [2,3], then [2,3,4], and after inserting 0 at index
    // 0 to [0,2,3,4].
    other.erase(0);
    other.push_back(4);
    other.insert(0, 0);
    EXPECT_EQ(list.dump(), "[1,2,3]");
    EXPECT_EQ(other.dump(), "[0,2,3,4]");

    json::Object cleared = first;
    // clear() and erase() have to separate from the shared content too, or first would lose its
    // member. The result of erase() tells whether the key was there, hence true and then false.
    cleared.clear();
    EXPECT_TRUE(cleared.empty());
    EXPECT_EQ(first.size(), 1u);
    json::Object erased = first;
    EXPECT_TRUE(erased.erase("a"));
    EXPECT_FALSE(erased.erase("a"));
    EXPECT_TRUE(first.hasField("a"));
}

TEST(JsonCopyOnWrite, NestedChildNeedsStoringBack)
{
    json::Object parent{{"child", json::Object{{"x", 1}}}, {"list", json::Array{1}}};
    const json::Object snapshot = parent;

    // child is a second handle to the inner object that parent holds too. Changing it separates
    // it, so parent keeps x = 1 until the child is stored back.
    json::Value child = parent["child"];
    child.asObject().setAt("x", 2);
    json::Value list = parent["list"];
    list.asArray().push_back(2);
    EXPECT_EQ(written(parent), R"({"child":{"x":1},"list":[1]})");

    // Storing back is a change of parent, which shared its content with snapshot until here, so
    // this must separate the two as well.
    parent["child"] = child;
    parent.setAt("list", list);
    EXPECT_EQ(written(parent), R"({"child":{"x":2},"list":[1,2]})");
    // The copy taken before any change still sees the old content at every level.
    EXPECT_EQ(written(snapshot), R"({"child":{"x":1},"list":[1]})");
}

TEST(JsonCopyOnWrite, DeepCopyIsIndependent)
{
    json::Object original{{"inner", json::Array{1}}};
    json::Value copy = original.deepCopy();
    // A plain copy would share its content. The deep copy is equal but shares nothing, and that
    // goes for the nested array too, not just for the outermost object.
    EXPECT_FALSE(copy.isSameVal(original));
    EXPECT_EQ(copy, original);
    EXPECT_FALSE(copy.asObject()["inner"].isSameVal(original["inner"]));
    EXPECT_TRUE(json::Value().deepCopy().isEmpty());
}

TEST(JsonCopyOnWrite, MovingEmptiesTheSource)
{
    json::Object source{{"a", 1}};
    // Moving takes the handle away and leaves no value behind: isEmpty() is true then, which is
    // not the same as an object without members, for which empty() is true.
    json::Object target = std::move(source);
    EXPECT_TRUE(source.isEmpty()); // NOLINT(bugprone-use-after-move): the contract under test
    EXPECT_EQ(target.size(), 1u);
    json::Value a(1);
    json::Value b("x");
    // swap() exchanges whole handles, so the two may hold different types.
    a.swap(b);
    EXPECT_EQ(a.asString(), "x");
    EXPECT_EQ(b.asInt(), 1);
}

// ---- proxies and mutation errors ------------------------------------------------------

TEST(JsonMutation, ProxiesStoreIntoTheOwner)
{
    json::Object obj;
    obj["a"] = 1;
    // Both sides are element accesses. The right one must be read and its value stored under "b";
    // the left one must not simply be turned into an access to "a".
    obj["b"] = obj["a"];
    obj[std::string("c")] = "text";
    EXPECT_EQ(written(obj), R"({"a":1,"b":1,"c":"text"})");

    // An assignment gives the element access back, so the chained form below stores twice in slot
    // 0, first 10 and then 11. Copying the front to the back then gives [11,2,11].
    json::Array arr{1, 2, 3};
    (arr[0] = 10) = 11;
    arr.back() = arr.front();
    EXPECT_EQ(arr.dump(), "[11,2,11]");
    EXPECT_EQ(arr.getAt(1).asInt(), 2);

    json::Array none;
    EXPECT_TRUE(none.front().isEmpty());
    // Without elements front() still names index 0, while back() names the index before 0, which
    // wraps around to UINT64_MAX.
    EXPECT_EQ(none.front().index(), 0u);
    EXPECT_EQ(none.back().index(), UINT64_MAX);
}

TEST(JsonMutation, RefusalsNameIndexSizeAndType)
{
    json::Object obj;
    json::Array three{1, 2, 3};
    struct Case {
        std::function<void()> change;
        const char* text;
    };
    // An empty handle can't be stored in either container. Setting only replaces elements that
    // exist, so index 3 is refused for a size of 3; three[3] may be named, and it is the
    // assignment that throws.
    const Case cases[] = {
        {[&] { obj.setAt("k", json::Value()); }, "JSON error: object element can not be set. Key: k. New value type: empty"},
        {[&] { obj["p"] = json::Value(); }, "JSON error: object element can not be set. Key: p. New value type: empty"},
        {[&] { three.push_back(json::Value()); },
         "JSON error: array element can not be appended. Size: 3. New value type: empty"},
        {[&] { three.setAt(5, 1); }, "JSON error: array element can not be set. Idx: 5. New value type: integer"},
        {[&] { three[3] = "x"; }, "JSON error: array element can not be set. Idx: 3. New value type: string"},
        {[&] { three.insert(5, 1.5); },
         "JSON error: array element can not be inserted. idx: 5. Size: 3. New value type: float"},
        {[&] { three.insert(0, json::Value()); },
         "JSON error: array element can not be inserted. idx: 0. Size: 3. New value type: empty"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(excText(c.change), c.text);
    // A refused change leaves the container as it was: no key "k" or "p", and still three
    // elements.
    EXPECT_TRUE(obj.empty());
    EXPECT_EQ(three.dump(), "[1,2,3]");

    // Inserting at an index equal to the size appends, whereas 5 was refused above for a size of
    // 3.
    three.insert(3, 4);
    EXPECT_EQ(three.dump(), "[1,2,3,4]");
    // Erasing beyond the end does nothing, unlike setting or inserting there, which throws.
    three.erase(99);
    EXPECT_EQ(three.size(), 4u);
}

// ---- iterators ------------------------------------------------------------------------

TEST(JsonIterators, ObjectIteratesInInsertionOrder)
{
    // The key "a" is given twice: the later value replaces the first but keeps its place. So the
    // keys are z, a, m and the sum is 1 + 4 + 3 = 8.
    const json::Object obj{{"z", 1}, {"a", 2}, {"m", 3}, {"a", 4}};
    std::vector<std::string> keys;
    std::int64_t sum = 0;
    for (auto it = obj.begin(); it != obj.end(); ++it) {
        keys.push_back(it.key());
        sum += it->second.asInt();
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"z", "a", "m"}));
    EXPECT_EQ(sum, 1 + 4 + 3);
    // An object without members must not run the body even once; the body itself reports the
    // failure.
    for (const auto& [key, value] : json::Object{})
        ADD_FAILURE() << key << value.dump();
}

TEST(JsonIterators, ArrayIteratorsAreRandomAccess)
{
    const json::Array arr{10, 20, 30, 40};
    auto it = arr.begin();
    // From index 0 this leads to index 3, the 40, and two back from there is index 1, the 20.
    it += 3;
    EXPECT_EQ(it->asInt(), 40);
    EXPECT_EQ((it - 2)->asInt(), 20);
    EXPECT_EQ(arr.end() - arr.begin(), 4);
    EXPECT_TRUE(arr.begin() < arr.end());
    EXPECT_EQ(std::distance(arr.begin(), arr.end()), 4);
    std::vector<std::int64_t> backwards;
    // The step back comes before the read, since end() has no element. The loop stops once the
    // first element has been read.
    for (auto r = arr.end(); r != arr.begin();)
        backwards.push_back((*--r).asInt());
    EXPECT_EQ(backwards, (std::vector<std::int64_t>{40, 30, 20, 10}));
}

TEST(JsonIterators, WritingThroughAnIteratorChangesOnlyThisArray)
{
    json::Array arr{1, 2, 3};
    const json::Array before = arr;
    // The first store separates arr from before. The iterator was made ahead of that, so it must
    // go on reaching the elements of arr and not those of the content left behind.
    for (auto it = arr.begin(); it != arr.end(); ++it)
        *it = it->asInt() * 2;
    EXPECT_EQ(arr.dump(), "[2,4,6]");
    EXPECT_EQ(before.dump(), "[1,2,3]");
}

// ---- reading --------------------------------------------------------------------------

TEST(JsonRead, ParseErrorsCarryLineColumnAndPosition)
{
    struct Case {
        std::string text;
        const char* error;
    };
    // Lines and columns start at 1, and pos counts everything read, line breaks included. In the
    // second text the two lines before take 12 characters and the 2 is the seventh of its line, so
    // 12 + 7 = 19. At end of file the position stays on the last character, 3 for "[1,".
    const Case cases[] = {
        {"1", "JSON error: Deserialization failure (line 1, clm 1, pos 1). '[' or '{' expected near '1'"},
        {"{\n  \"a\": 1,\n  \"b\" 2\n}", "JSON error: Deserialization failure (line 3, clm 7, pos 19). ':' expected near '2'"},
        {"{\"a\":1} x", "JSON error: Deserialization failure (line 1, clm 9, pos 9). end of file expected near 'x'"},
        {"[1,", "JSON error: Deserialization failure (line 1, clm 3, pos 3). ']' expected near end of file"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(excText([&] { json::strToObject(c.text); }), c.error) << c.text;
        // The stream reader must fail with the very same text as the string reader, and it leaves
        // the handle empty, not half filled.
        json::Object viaStream;
        std::istringstream is(c.text);
        EXPECT_EQ(excText([&] { is >> viaStream; }), c.error) << c.text;
        EXPECT_TRUE(viaStream.isEmpty());
    }
}

TEST(JsonRead, WrongContainerIsNamed)
{
    // The text is valid JSON here and only the outermost type is wrong, so the message names both
    // types and gives no position.
    EXPECT_EQ(excText([] { json::strToObject("[1]"); }),
              "JSON error: Deserialization failure: Expecting object but deserialized array");
    EXPECT_EQ(excText([] { json::strToArray(std::string("{}")); }),
              "JSON error: Deserialization failure: Expecting array but deserialized object");

    // The stream reader keeps what it parsed; container changes on it then do nothing.
    json::Object obj;
    std::istringstream is("[1, 2]");
    EXPECT_EQ(excText([&] { is >> obj; }),
              "JSON error: Deserialization failure: Expecting object but deserialized array");
    EXPECT_TRUE(obj.isArray());
    // obj is declared as an object but now holds an array. Both calls must notice that and leave
    // the two elements alone.
    obj.clear();
    EXPECT_FALSE(obj.erase("x"));
    EXPECT_EQ(obj.asArray().size(), 2u);
}

TEST(JsonRead, ByteRangesAreParsedInPlace)
{
    // No bytes at all is accepted and gives an empty container. A null pointer will do as long as
    // the count is 0.
    EXPECT_TRUE(json::strToObject(nullptr, 0).empty());
    EXPECT_TRUE(json::strToArray("", 0).isArray());

    // No terminating zero: only the counted bytes are parsed.
    const char bytes[] = {'{', '"', 'a', '"', ':', '1', '}', 'j', 'u', 'n', 'k'};
    // The first seven bytes are {"a":1}. Reading on into the letters behind them would end in the
    // "end of file expected" error.
    EXPECT_EQ(json::strToObject(bytes, 7)["a"].asInt(), 1);

    json::Array arr{1};
    // 12 is the exact length of the text. The array's former element is replaced, not kept in
    // front of the new ones.
    json::stringToJson("[true, null]", 12, arr);
    EXPECT_EQ(arr.dump(), "[true,null]");
    json::Object obj{{"old", 1}};
    // A key given twice in the text is no error: the later value wins, as it does in an
    // initializer list.
    json::stringToJson(R"({"k": "v", "k": "w"})", 20, obj);
    EXPECT_EQ(obj["k"].asString(), "w");
}

TEST(JsonRead, StreamsAreReadToTheEndInBlocks)
{
    // Larger than any single block, and with unicode escapes that jansson decodes.
    json::Array big;
    // An element takes 20 to 23 bytes with its comma, so the whole text is longer than 100,000
    // bytes.
    for (int i = 0; i < 5000; ++i)
        big.push_back(json::Object{{"i", i}, {"s", "\xc3\xa9t\xc3\xa9"}});
    std::stringstream ss;
    // White space behind the value must not count as the extra text that "end of file expected"
    // reports.
    ss << big << "\n\t ";
    json::Array back;
    ss >> back;
    EXPECT_EQ(back, big);
    EXPECT_EQ(back[4999].asObject()["i"].asInt(), 4999);

    std::istringstream drained("");
    // A file stream that could not open its file is in this state as well. It must be reported as
    // a stream error, not as a parse error at end of file.
    drained.setstate(std::ios::failbit);
    json::Array none{1};
    EXPECT_EQ(excText([&] { drained >> none; }),
              "JSON error: Input stream is not in a good state. Check existence and permissions.");
}

// ---- writing --------------------------------------------------------------------------

TEST(JsonWrite, StreamWordsSelectTheForm)
{
    const json::Object obj{{"b", 1}, {"a", json::Array{true, json::NULL_VALUE}}};
    struct Case {
        std::function<void(std::ostream&)> words;
        const char* text;
    };
    // The indents shown equal the low five bits of the argument: 4 gives 4 and 34 gives 2. 32
    // gives none, so the text stays on one line, but with spaces after commas and colons. Words
    // can be given in any order, and the last one on sorting wins.
    const Case cases[] = {
        {[](std::ostream&) {}, R"({"b":1,"a":[true,null]})"},
        {[](std::ostream& os) { os << json::setOStreamSorted; }, R"({"a":[true,null],"b":1})"},
        {[](std::ostream& os) { os << json::setOStreamIdent(4) << json::setOStreamSorted; },
         "{\n    \"a\": [\n        true,\n        null\n    ],\n    \"b\": 1\n}"},
        {[](std::ostream& os) { os << json::setOStreamIdent(32); }, R"({"b": 1, "a": [true, null]})"},
        {[](std::ostream& os) { os << json::setOStreamIdent(34); }, "{\n  \"b\": 1,\n  \"a\": [\n    true,\n    null\n  ]\n}"},
        {[](std::ostream& os) { os << json::setOStreamSorted << json::setOStreamNotSorted; }, R"({"b":1,"a":[true,null]})"},
    };
    for (const Case& c : cases) {
        std::ostringstream os;
        c.words(os);
        os << obj;
        EXPECT_EQ(os.str(), c.text);
        // The words stay on the stream.
        os.str("");
        // str("") above cleared the text alone, so the second writing shows whether the words
        // still apply.
        os << obj;
        EXPECT_EQ(os.str(), c.text);
    }
    std::ostringstream os;
    os << json::Array{"\xc3\xa9"};
    EXPECT_EQ(os.str(), "[\"\xc3\xa9\"]"); // non-ASCII stays UTF-8
}

TEST(JsonWrite, ValueDumpIsForPeople)
{
    struct Case {
        json::Value value;
        const char* text;
    };
    // A string on its own is put in quotes without escapes, so a"b shows as "a"b", while inside an
    // object x"y becomes "x\"y". A float shows six significant digits. Such text is not meant to
    // be parsed back.
    const Case cases[] = {
        {json::Value(), "#absent#"},
        {json::Value("a\"b"), "\"a\"b\""},
        {json::Value(-12), "-12"},
        {json::Value(3.14159265), "3.14159"},
        {json::Value(false), "false"},
        {json::NULL_VALUE, "null"},
        {json::Object{{"b", 1}, {"a", "x\"y"}}, R"({"b":1,"a":"x\"y"})"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.value.dump(), c.text);

    std::ostringstream os;
    os << json::setOStreamIdent(1) << json::setOStreamSorted;
    // Given a stream, dump() follows the words set on it: an indent of 1 and sorted keys, where
    // the dumps above kept insertion order.
    json::Value(json::Object{{"b", 1}, {"a", 2}}).dump(os);
    EXPECT_EQ(os.str(), "{\n \"a\": 2,\n \"b\": 1\n}");
}

TEST(JsonWrite, InvalidUtf8FailsUnlessIgnored)
{
    // The literal is in two parts because b is a hex digit too: "\xffb" would be read as one
    // escape.
    const json::Object bad{{"k", "a\xff" "b"}};
    std::ostringstream strict;
    EXPECT_EQ(excText([&] { strict << bad; }), "JSON serialization failed (invalid UTF8 string?)");

    // The word silences the exception but does not mend the text. Writing still stops at the bad
    // string, so what remains is cut off and can't be parsed.
    std::ostringstream lenient;
    lenient << json::setIgnoreOutErrs;
    EXPECT_EQ(excText([&] { lenient << bad; }), "");
    EXPECT_EQ(lenient.str(), R"({"k":")"); // what was written stays written

    // Repairing the string first makes it writable on a strict stream, at the price of a "?" for
    // the bad byte.
    const json::Object repaired{{"k", json::ensureValidUtf8("a\xff" "b")}};
    std::ostringstream os;
    os << repaired;
    EXPECT_EQ(os.str(), R"({"k":"a?b"})");

    std::ostringstream broken;
    broken.setstate(std::ios::badbit);
    EXPECT_EQ(excText([&] { broken << repaired; }), "JSON error: Output stream is not in a good state. Check permissions.");
}

// Appending to a string is the stream's compact form: after what the string held, for
// every shape (numbers, escapes, nesting, long strings that outgrow the size estimate).
// A refused value leaves the string as it was.
TEST(JsonWrite, AppendCompactIsTheCompactStreamText)
{
    // Each of the 100000 line breaks is written as two characters, so that text is about twice as
    // long as its value. The 3u << 20 letters, 3145728 of them, need no escape and test sheer
    // length.
    const json::Object shapes[] = {
        json::Object{},
        json::Object{{"b", 1}, {"a", json::Array{true, json::NULL_VALUE, -7, 2.5}}},
        json::Object{{"esc", "q\"b\\s\n\x01\xc3\xa9"}, {"nested", json::Object{{"x", json::Array{json::Object{}}}}}},
        json::Object{{"long", std::string(100000, '\n')}},
        json::Object{{"big", std::string(3u << 20, 'b')}, {"n", 123456789012345LL}},
    };
    for (const json::Object& obj : shapes) {
        std::string out = "head";
        json::appendCompact(out, obj);
        EXPECT_EQ(out, "head" + written(obj));
    }
    std::string out = "kept";
    EXPECT_EQ(excText([&] { json::appendCompact(out, json::Object{{"k", "a\xff" "b"}}); }),
              "JSON serialization failed (invalid UTF8 string?)");
    EXPECT_EQ(out, "kept");
}

// ---- UTF-8 repair ---------------------------------------------------------------------

TEST(JsonUtf8, RepairsEachOffendingByte)
{
    struct Case {
        std::string in;
        std::string out;
    };
    // Each bad byte becomes one "?", so the length stays the same. In e2 82 41 the lead byte needs
    // two continuation bytes but finds only one before the "A"; it is replaced, then 82 stands
    // alone and is replaced too, and the "A" stays.
    const Case cases[] = {
        {"plain ascii", "plain ascii"},
        {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"},
        {"\xed\x9f\xbf\xee\x80\x80\xf4\x8f\xbf\xbf", "\xed\x9f\xbf\xee\x80\x80\xf4\x8f\xbf\xbf"}, // U+D7FF, U+E000, U+10FFFF
        {"\xff", "?"},
        {"a\x80" "b", "a?b"},
        {"\xc0\xaf", "??"},             // overlong "/"
        {"\xc1\xbf", "??"},
        {"\xe0\x80\xaf", "???"},        // overlong three-byte form
        {"\xed\xa0\x80", "???"},        // surrogate U+D800
        {"\xf0\x80\x80\xaf", "????"},   // overlong four-byte form
        {"\xf4\x90\x80\x80", "????"},   // above U+10FFFF
        {"\xf5\x80\x80\x80", "????"},
        {"\xe2\x82", "??"},             // text ends inside a sequence
        {"\xe2\x82" "A", "??A"},
        {"\xc3\xc3\xa9", "?\xc3\xa9"},  // the next byte is judged on its own
        {std::string("\0\xc3", 2), std::string("\0?", 2)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(json::ensureValidUtf8(c.in), c.out);
}

// Random bytes, biased towards the lead and continuation ranges so that nearly-valid
// sequences are common: the repaired text is always accepted by jansson, keeps its
// length, changes only bytes to "?", and round-trips through the writer.
TEST(JsonUtf8, RepairedTextIsAlwaysAcceptedByJansson)
{
    // The seed is fixed, so a failing round can be repeated.
    std::mt19937 rng(20240611);
    // The list holds the edges where validity changes. c1 and c2 part the overlong two-byte forms
    // from the good ones, and f4 and f5 the last lead byte from those too high. 8f, 90, 9f and a0
    // limit the second byte after f0, f4, e0 and ed.
    const unsigned char interesting[] = {0x00, 0x41, 0x7f, 0x80, 0x8f, 0x90, 0x9f, 0xa0, 0xbf, 0xc0, 0xc1,
                                         0xc2, 0xdf, 0xe0, 0xe1, 0xed, 0xee, 0xef, 0xf0, 0xf1, 0xf4, 0xf5, 0xff};
    std::uniform_int_distribution<int> length(0, 24);
    std::uniform_int_distribution<int> anyByte(0, 255);
    std::uniform_int_distribution<size_t> pick(0, sizeof interesting - 1);
    std::bernoulli_distribution biased(0.7);
    for (int round = 0; round < 5000; ++round) {
        // Short texts, the empty one included, often end in the middle of a sequence.
        std::string in(static_cast<size_t>(length(rng)), '\0');
        for (char& c : in)
            c = static_cast<char>(biased(rng) ? interesting[pick(rng)] : anyByte(rng));
        const std::string out = json::ensureValidUtf8(in);
        // The assertion leaves the test on a difference, so the loop below can index both strings
        // with one counter.
        ASSERT_EQ(out.size(), in.size());
        for (size_t i = 0; i < in.size(); ++i)
            ASSERT_TRUE(out[i] == in[i] || out[i] == '?');

        // json_stringn() checks the UTF-8 itself and returns null when it is invalid. Otherwise it
        // gives a new reference, which has to be released.
        json_t* checked = json_stringn(out.data(), out.size());
        ASSERT_NE(checked, nullptr) << "round " << round;
        json_decref(checked);

        std::ostringstream os;
        ASSERT_EQ(excText([&] { os << json::Array{out}; }), "") << "round " << round;
        json_error_t err;
        json_t* back = json_loads(os.str().c_str(), JSON_ALLOW_NUL, &err);
        ASSERT_NE(back, nullptr) << err.text;
        // json_array_get() only lends the element, so back is released after the comparison and
        // the element not at all. The length is passed along because a zero byte would otherwise
        // end the string early.
        ASSERT_EQ(std::string(json_string_value(json_array_get(back, 0)), json_string_length(json_array_get(back, 0))),
                  out);
        json_decref(back);
    }
}

} // namespace
