/*
 * Writes compact JSON text from jansson nodes and parses JSON text into them, giving up with false
 * or a null pointer on input it leaves to jansson. Writing recurses through the tree in
 * appendValue, and strings go through appendString, which copies stretches without escapes in one
 * piece. Parsing is a recursive descent over one cursor: value() picks a routine by the first
 * byte, and containers call it again for their members. Both directions share the PLAIN table and
 * the depth limit. A refusal at a lower level travels up unchanged, so a partial result is not
 * reported as success.
 */
#include "shared/foundation/JsonFastText.h"

#include "shared/foundation/JsonUtf8.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

namespace json::detail {
namespace {

// Deeper trees are left to jansson, which has its own limit and finds cycles.
constexpr int MAX_DEPTH = 256;

// Bytes a string can hold as they are: printable ASCII except the quote and the
// backslash. Control characters are escaped, other bytes must form UTF-8 sequences.
constexpr std::array<bool, 256> plainBytes()
{
    std::array<bool, 256> plain{};
    for (int c = 0x20; c < 0x80; ++c)
        plain[c] = c != '"' && c != '\\';
    return plain;
}
constexpr std::array<bool, 256> PLAIN = plainBytes();

// --- writing ----------------------------------------------------------------------

bool appendString(const char* text, std::size_t size, std::string& out)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    const auto* end = p + size;
    // Start of the bytes not yet copied. Plain bytes and UTF-8 sequences just move p; the stretch
    // is copied when an escape or the end is reached. For a, newline, b the output grows by a,
    // then the two-character escape, then b.
    const auto* run = p;
    out.push_back('"');
    while (p < end) {
        const unsigned char c = *p;
        if (PLAIN[c]) {
            ++p;
            continue;
        }
        if (c >= 0x80) {
            const std::size_t length = utf8SequenceLength(p, static_cast<std::size_t>(end - p));
            if (length == 0)
                return false;
            p += length;
            continue;
        }
        out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: {
            char seq[8];
            std::snprintf(seq, sizeof seq, "\\u%04X", static_cast<unsigned>(c));
            out += seq;
        }
        }
        run = ++p;
    }
    out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
    out.push_back('"');
    return true;
}

bool appendValue(const json_t* node, std::string& out, int depth)
{
    // The root is depth 0, so a node at depth 256 is still written and one at 257 refuses the
    // whole tree. This also ends the recursion on a tree that contains itself.
    if (depth > MAX_DEPTH)
        return false;
    switch (json_typeof(node)) {
    case JSON_OBJECT: {
        out.push_back('{');
        bool first = true;
        // jansson writes members in this very order (insertion order).
        for (void* it = json_object_iter(const_cast<json_t*>(node)); it; it = json_object_iter_next(const_cast<json_t*>(node), it)) {
            if (!first)
                out.push_back(',');
            first = false;
            if (!appendString(json_object_iter_key(it), json_object_iter_key_len(it), out))
                return false;
            out.push_back(':');
            if (!appendValue(json_object_iter_value(it), out, depth + 1))
                return false;
        }
        out.push_back('}');
        return true;
    }
    case JSON_ARRAY: {
        out.push_back('[');
        const std::size_t size = json_array_size(node);
        for (std::size_t i = 0; i < size; ++i) {
            if (i > 0)
                out.push_back(',');
            if (!appendValue(json_array_get(node, i), out, depth + 1))
                return false;
        }
        out.push_back(']');
        return true;
    }
    case JSON_STRING:
        return appendString(json_string_value(node), json_string_length(node), out);
    case JSON_INTEGER: {
        // The longest 64-bit value, -9223372036854775808, has 20 characters, so to_chars can not
        // run out of room. It writes no terminator, hence the append up to result.ptr.
        char digits[24];
        const auto result = std::to_chars(std::begin(digits), std::end(digits), json_integer_value(node));
        out.append(digits, result.ptr);
        return true;
    }
    // json_dumps accepts a bare number as the top level only with JSON_ENCODE_ANY.
    case JSON_REAL: {
        // jansson's own number formatting, for this one value.
        std::unique_ptr<char, decltype(&std::free)> text(json_dumps(node, JSON_ENCODE_ANY | JSON_COMPACT), &std::free);
        if (!text)
            return false;
        out += text.get();
        return true;
    }
    case JSON_TRUE: out += "true"; return true;
    case JSON_FALSE: out += "false"; return true;
    case JSON_NULL: out += "null"; return true;
    }
    return false;
}

// Adds fixed allowances to the string lengths; the 4 per member stands for two quotes, a colon and
// a comma. {"ab":"xyz"} gives 2 + (2 + 4) + (3 + 2) = 13 for a text of 12 characters, as the last
// member has no comma. Escapes are not counted, so the result can be too small and is fit for
// reserving space, not as a bound.
std::size_t sizeHint(const json_t* node, int depth)
{
    if (depth > MAX_DEPTH)
        return 0;
    switch (json_typeof(node)) {
    case JSON_OBJECT: {
        std::size_t size = 2;
        for (void* it = json_object_iter(const_cast<json_t*>(node)); it; it = json_object_iter_next(const_cast<json_t*>(node), it))
            size += json_object_iter_key_len(it) + 4 + sizeHint(json_object_iter_value(it), depth + 1);
        return size;
    }
    case JSON_ARRAY: {
        std::size_t size = 2;
        const std::size_t count = json_array_size(node);
        for (std::size_t i = 0; i < count; ++i)
            size += 1 + sizeHint(json_array_get(node, i), depth + 1);
        return size;
    }
    case JSON_STRING: return json_string_length(node) + 2;
    case JSON_INTEGER: return 20;
    case JSON_REAL: return 24;
    default: return 5;
    }
}

// --- parsing ----------------------------------------------------------------------

struct NodeRef {
    json_t* node = nullptr;
    NodeRef() = default;
    explicit NodeRef(json_t* n) : node(n) {}
    NodeRef(const NodeRef&) = delete;
    NodeRef& operator=(const NodeRef&) = delete;
    // json_decref ignores null, so this also holds after release() or a failed creation. On an
    // early return it frees the half-built container with the members it already took.
    ~NodeRef() { json_decref(node); }
    json_t* release() noexcept { return std::exchange(node, nullptr); }
};

// Holds the cursor and the last string read. The node routines return a new reference or null, and
// null abandons the parse without moving p_ back, so an instance serves for one text.
class Parser {
public:
    Parser(const char* data, std::size_t size)
        : p_(reinterpret_cast<const unsigned char*>(data)), end_(p_ + size)
    {
    }

    json_t* parseTop()
    {
        skipSpace();
        if (p_ == end_ || (*p_ != '{' && *p_ != '['))
            return nullptr;
        NodeRef top(value(0));
        if (!top.node)
            return nullptr;
        skipSpace();
        // Anything but white space after the closing bracket refuses the text, and top then frees
        // the tree.
        return p_ == end_ ? top.release() : nullptr;
    }

private:
    void skipSpace()
    {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t'))
            ++p_;
    }

    bool take(char c)
    {
        skipSpace();
        if (p_ < end_ && *p_ == static_cast<unsigned char>(c)) {
            ++p_;
            return true;
        }
        return false;
    }

    // depth counts the containers already open, so 256 nested ones are accepted and the 257th is
    // refused.
    json_t* value(int depth)
    {
        skipSpace();
        if (p_ == end_)
            return nullptr;
        switch (*p_) {
        case '{': return depth < MAX_DEPTH ? object(depth + 1) : nullptr;
        case '[': return depth < MAX_DEPTH ? array(depth + 1) : nullptr;
        case '"': return string();
        // jansson's true, false and null are static nodes that are not reference counted, so
        // fetching one before the word is checked leaks nothing.
        case 't': return literal("true", json_true());
        case 'f': return literal("false", json_false());
        case 'n': return literal("null", json_null());
        default: return integer();
        }
    }

    json_t* object(int depth)
    {
        ++p_;
        NodeRef obj(json_object());
        if (take('}'))
            return obj.release();
        // After a comma another key is required, so {"a":1,} is refused at the brace.
        do {
            skipSpace();
            if (p_ == end_ || *p_ != '"' || !stringBytes())
                return nullptr;
            // The key stays in scratch_ only until the value's strings reuse it.
            const std::string key = scratchView();
            if (!take(':'))
                return nullptr;
            // The setter takes over the member's reference even when it fails, so no decref is
            // needed here. It makes no UTF-8 check of its own; stringBytes has already made it for
            // the key.
            json_t* member = value(depth);
            // Later duplicates replace earlier ones, as jansson does.
            if (!member || json_object_setn_new_nocheck(obj.node, key.data(), key.size(), member) != 0)
                return nullptr;
        } while (take(','));
        return take('}') ? obj.release() : nullptr;
    }

    json_t* array(int depth)
    {
        ++p_;
        NodeRef arr(json_array());
        if (take(']'))
            return arr.release();
        do {
            // After a comma another value is required: in [1,] the bracket reaches integer(),
            // which finds no digits and refuses it.
            json_t* item = value(depth);
            if (!item || json_array_append_new(arr.node, item) != 0)
                return nullptr;
        } while (take(','));
        return take(']') ? arr.release() : nullptr;
    }

    json_t* string()
    {
        if (!stringBytes())
            return nullptr;
        return direct_ ? json_stringn_nocheck(reinterpret_cast<const char*>(directBegin_), directSize_)
                       : json_stringn_nocheck(scratch_.data(), scratch_.size());
    }

    // Reads the string at p_ (its opening quote); its bytes are then either a range of
    // the input (direct_) or, when it had escapes, scratch_.
    bool stringBytes()
    {
        ++p_;
        // Start of the bytes not yet in scratch_. While no escape turns up nothing is copied, and
        // the string is the range from run to the closing quote. In a\tb the escape moves a into
        // scratch_, the tab follows, and the closing quote adds b.
        const unsigned char* run = p_;
        direct_ = true;
        scratch_.clear();
        while (p_ < end_) {
            const unsigned char c = *p_;
            if (PLAIN[c]) {
                ++p_;
                continue;
            }
            if (c == '"') {
                if (direct_) {
                    directBegin_ = run;
                    directSize_ = static_cast<std::size_t>(p_ - run);
                } else {
                    scratch_.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p_ - run));
                }
                ++p_;
                return true;
            }
            if (c >= 0x80) {
                const std::size_t length = utf8SequenceLength(p_, static_cast<std::size_t>(end_ - p_));
                if (length == 0)
                    return false;
                p_ += length;
                continue;
            }
            if (c != '\\' || end_ - p_ < 2)
                return false;  // a control character, or a text cut short
            scratch_.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p_ - run));
            direct_ = false;
            char plain = 0;
            switch (p_[1]) {
            case '"': plain = '"'; break;
            case '\\': plain = '\\'; break;
            case '/': plain = '/'; break;
            case 'b': plain = '\b'; break;
            case 'f': plain = '\f'; break;
            case 'n': plain = '\n'; break;
            case 'r': plain = '\r'; break;
            case 't': plain = '\t'; break;
            default: return false;  // \u and the invalid ones
            }
            scratch_.push_back(plain);
            p_ += 2;
            run = p_;
        }
        return false;
    }

    std::string scratchView() const
    {
        return direct_ ? std::string(reinterpret_cast<const char*>(directBegin_), directSize_) : scratch_;
    }

    // The byte after the word is not looked at: in [truex] the word matches, then the caller finds
    // neither comma nor bracket and refuses.
    json_t* literal(const char* word, json_t* node)
    {
        const std::size_t size = std::strlen(word);
        if (static_cast<std::size_t>(end_ - p_) < size || std::memcmp(p_, word, size) != 0)
            return nullptr;
        p_ += size;
        return node;
    }

    json_t* integer()
    {
        const unsigned char* begin = p_;
        if (p_ < end_ && *p_ == '-')
            ++p_;
        const unsigned char* digits = p_;
        while (p_ < end_ && *p_ >= '0' && *p_ <= '9')
            ++p_;
        const std::size_t count = static_cast<std::size_t>(p_ - digits);
        // Eighteen digits are at most 999999999999999999, below the 64-bit limit of
        // 9223372036854775807, so the conversion can not overflow. A leading zero as in 01 is
        // refused, while 0 and -0 pass and give 0.
        if (count == 0 || count > 18 || (count > 1 && *digits == '0'))
            return nullptr;
        // A fraction or an exponent makes a real, which jansson converts itself.
        if (p_ < end_ && (*p_ == '.' || *p_ == 'e' || *p_ == 'E'))
            return nullptr;
        json_int_t number = 0;
        std::from_chars(reinterpret_cast<const char*>(begin), reinterpret_cast<const char*>(p_), number);
        return json_integer(number);
    }

    const unsigned char* p_;
    // One past the last byte. The constructor computes it from p_, so it must stay declared after
    // p_.
    const unsigned char* end_;
    bool direct_ = true;
    const unsigned char* directBegin_ = nullptr;
    std::size_t directSize_ = 0;
    std::string scratch_;
};

} // namespace

bool appendCompactText(const json_t* node, std::string& out)
{
    // appendValue could write a scalar as well; the restriction to containers is made here alone.
    if (!node || (!json_is_object(node) && !json_is_array(node)))
        return false;
    return appendValue(node, out, 0);
}

std::size_t compactTextSizeHint(const json_t* node)
{
    // The node must not be null: sizeHint reads its type at once.
    return sizeHint(node, 0);
}

json_t* parseCommonText(const char* data, std::size_t size)
{
    return Parser(data, size).parseTop();
}

} // namespace json::detail
