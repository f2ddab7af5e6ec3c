#include "outside/libVLDB/PackInfoBlobReader.h"

#include "shared/foundation/JsonUtf8.h"

#include <cstring>

namespace Ipc {
namespace {

// Bytes that a string copies as they stand: not the quote, the backslash, a control
// character or a byte of a multi-byte UTF-8 sequence (those are checked one by one).
struct PlainBytes {
    bool plain[256] = {};
    constexpr PlainBytes()
    {
        for (int c = 0x20; c < 0x80; ++c)
            plain[c] = c != '"' && c != '\\';
    }
};
constexpr PlainBytes kPlain;

bool isPlain(char c) { return kPlain.plain[static_cast<unsigned char>(c)]; }

// A cursor over the blob's bytes. Every reader returns false as soon as the text leaves
// the stored form; nothing is thrown, since the general reader then has its say.
class BlobReader {
public:
    explicit BlobReader(std::string_view bytes) : p_(bytes.data()), end_(bytes.data() + bytes.size()) {}

    bool readPartial(std::int64_t maxLockAgeSecs, std::int64_t now, PackInfoPartial& out)
    {
        if (!open('{'))
            return false;
        if (close('}'))
            return atEnd();
        do {
            std::string_view key;
            if (!readKey(key) || !readValueOf(key, maxLockAgeSecs, now, out))
                return false;
        } while (next(','));
        return close('}') && atEnd();
    }

private:
    // JSON's four white-space characters, as the JSON reader skips them.
    void skipSpace()
    {
        while (p_ != end_ && static_cast<unsigned char>(*p_) <= ' ' && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t'))
            ++p_;
    }

    bool next(char c)
    {
        skipSpace();
        if (p_ == end_ || *p_ != c)
            return false;
        ++p_;
        return true;
    }
    bool open(char c) { return next(c); }
    bool close(char c) { return next(c); }

    bool atEnd()
    {
        skipSpace();
        return p_ == end_;
    }

    // A key followed by its colon. Keys are taken as plain bytes: one with an escape is
    // no key of ours (the general reader decodes it).
    bool readKey(std::string_view& key)
    {
        if (!next('"'))
            return false;
        const char* start = p_;
        while (p_ != end_ && isPlain(*p_))
            ++p_;
        if (p_ == end_ || *p_ != '"')
            return false;
        key = std::string_view(start, static_cast<std::size_t>(p_ - start));
        ++p_;
        return next(':');
    }

    // Our keys are two or three plain letters; dispatching on them costs a few compares.
    bool readValueOf(std::string_view key, std::int64_t maxLockAgeSecs, std::int64_t now, PackInfoPartial& out)
    {
        std::int64_t number = 0;
        if (key.size() == 3)
            return key == "cfg" && readString(out.cfgId);
        if (key.size() != 2)
            return false;
        switch ((key[0] << 8) | key[1]) {
        case ('d' << 8) | 'c':
            return readInteger(number) && (out.docCount = static_cast<long>(number), true);
        case ('l' << 8) | 'p':
            return readInteger(number) && (out.letterPageCount = static_cast<long>(number), true);
        case ('p' << 8) | 'c':
            return readInteger(number) && (out.pageCount = static_cast<long>(number), true);
        case ('s' << 8) | 'b':
            return readInteger(out.submitTime);
        case ('r' << 8) | 'c':
            return readInteger(out.receivedTime);
        case ('t' << 8) | 'i':
            return readString(out.title);
        case ('t' << 8) | 'x':
            return readString(out.statusText);
        case ('o' << 8) | 's':
            if (!readString(out.uploadSession))
                return false;
            if (out.uploadSession.empty())
                out.uploadSession = PackInfoPartial::STR_INVALID;  // as the general reader has it
            return true;
        case ('u' << 8) | 's':
            return readUsers(maxLockAgeSecs, now, out.users);
        default:
            return false;
        }
    }

    // An integer as the JSON reader takes one: an optional minus, no leading zeros, and
    // no fraction or exponent (which would make it a real). Up to 18 digits always fit.
    bool readInteger(std::int64_t& value)
    {
        skipSpace();
        const bool negative = p_ != end_ && *p_ == '-';
        if (negative)
            ++p_;
        const char* start = p_;
        std::int64_t magnitude = 0;
        while (p_ != end_ && *p_ >= '0' && *p_ <= '9') {
            if (p_ - start < 18)
                magnitude = magnitude * 10 + (*p_ - '0');
            ++p_;
        }
        const auto digits = p_ - start;
        if (digits == 0 || digits > 18 || (digits > 1 && *start == '0'))
            return false;
        if (p_ != end_ && (*p_ == '.' || *p_ == 'e' || *p_ == 'E'))
            return false;
        value = negative ? -magnitude : magnitude;
        return true;
    }

    // The value of \uXXXX at p_ (just past the "\u").
    bool readHex4(std::uint32_t& code)
    {
        if (end_ - p_ < 4)
            return false;
        code = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = *p_++;
            code <<= 4;
            if (c >= '0' && c <= '9')
                code |= static_cast<std::uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f')
                code |= static_cast<std::uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                code |= static_cast<std::uint32_t>(c - 'A' + 10);
            else
                return false;
        }
        return true;
    }

    static void appendUtf8(std::string& out, std::uint32_t code)
    {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    // One escape after its backslash. \u0000 and unpaired surrogates are refused, as the
    // JSON reader refuses them.
    bool readEscape(std::string& out)
    {
        if (p_ == end_)
            return false;
        switch (*p_++) {
        case '"':
            out += '"';
            return true;
        case '\\':
            out += '\\';
            return true;
        case '/':
            out += '/';
            return true;
        case 'b':
            out += '\b';
            return true;
        case 'f':
            out += '\f';
            return true;
        case 'n':
            out += '\n';
            return true;
        case 'r':
            out += '\r';
            return true;
        case 't':
            out += '\t';
            return true;
        case 'u':
            break;
        default:
            return false;
        }
        std::uint32_t code = 0;
        if (!readHex4(code) || code == 0 || (code >= 0xDC00 && code <= 0xDFFF))
            return false;
        if (code >= 0xD800 && code <= 0xDBFF) {
            std::uint32_t low = 0;
            if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u')
                return false;
            p_ += 2;
            if (!readHex4(low) || low < 0xDC00 || low > 0xDFFF)
                return false;
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        appendUtf8(out, code);
        return true;
    }

    // Length of the well-formed UTF-8 sequence at p_ (its lead byte at least 0x80), or 0:
    // the JSON library's own rule, so both readers accept the same text.
    std::size_t sequenceLength() const
    {
        return json::utf8SequenceLength(reinterpret_cast<const unsigned char*>(p_),
                                        static_cast<std::size_t>(end_ - p_));
    }

    // A string value: runs of plain bytes are copied whole, escapes decoded, UTF-8
    // checked; raw control characters are refused.
    bool readString(std::string& out)
    {
        if (!next('"'))
            return false;
        out.clear();
        for (;;) {
            const char* run = p_;
            while (p_ != end_ && isPlain(*p_))
                ++p_;
            out.append(run, static_cast<std::size_t>(p_ - run));
            if (p_ == end_)
                return false;
            const auto c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                ++p_;
                return true;
            }
            if (c == '\\') {
                ++p_;
                if (!readEscape(out))
                    return false;
            } else if (c < 0x20) {
                return false;
            } else {
                const std::size_t length = sequenceLength();
                if (length == 0)
                    return false;
                out.append(p_, length);
                p_ += static_cast<std::ptrdiff_t>(length);
            }
        }
    }

    // One use record: an object of its own keys. The state stays as read, so that the
    // caller can drop records of states this library does not know.
    bool readUseRecord(std::int64_t& state, UseInfo& info)
    {
        if (!open('{'))
            return false;
        if (close('}'))
            return true;
        do {
            std::string_view key;
            if (!readKey(key))
                return false;
            std::int64_t number = 0;
            if (key == "s") {
                if (!readInteger(state))
                    return false;
            } else if (key == "h") {
                if (!readString(info.host))
                    return false;
            } else if (key == "u") {
                if (!readString(info.user))
                    return false;
            } else if (key == "p") {
                if (!readInteger(number))
                    return false;
                info.pid = static_cast<std::uint32_t>(number);
            } else if (key == "t") {
                if (!readInteger(info.time))
                    return false;
            } else {
                return false;
            }
        } while (next(','));
        return close('}');
    }

    // The use records, filtered as UseInfos::fromJson filters them.
    bool readUsers(std::int64_t maxLockAgeSecs, std::int64_t now, UseInfos& users)
    {
        users.clear();
        if (!open('['))
            return false;
        if (close(']'))
            return true;
        do {
            std::int64_t state = UseInfo::OPEN_PROCESSING;
            UseInfo info;
            if (!readUseRecord(state, info))
                return false;
            if (!UseInfo::knownState(state))
                continue;
            info.state = static_cast<UseInfo::State>(state);
            if (!UseInfos::expired(info, maxLockAgeSecs, now))
                users.push_back(std::move(info));
        } while (next(','));
        return close(']');
    }

    const char* p_;
    const char* end_;
};

} // namespace

bool readStoredBlob(std::string_view bytes, std::int64_t maxLockAgeSecs, std::int64_t now, PackInfoPartial& out)
{
    out = PackInfoPartial();
    if (bytes.empty())
        return true; // no blob: every field empty or 0, as for an empty object
    return BlobReader(bytes).readPartial(maxLockAgeSecs, now, out);
}

} // namespace Ipc
