/*
 * Moves JSON text between jansson nodes and streams, strings or byte ranges. Output takes its
 * format from three words kept on the stream, tries a fast compact writer when no format is set,
 * and otherwise lets jansson feed its text to a buffering sink. Stream input is pulled block by
 * block through a callback, while byte ranges go to a fast parser first and to jansson when that
 * yields no node. Exceptions raised inside a callback are parked and rethrown once jansson has
 * returned.
 */
#include "shared/foundation/JsonStream.h"

#include "shared/foundation/JsonDetail.h"
#include "shared/foundation/JsonFastText.h"

#include <cstring>
#include <exception>
#include <string>

namespace json {
namespace {

// The three per-stream words, allocated once per process (thread-safe static init).
struct StreamWords {
    int indent = std::ios_base::xalloc();
    int sorted = std::ios_base::xalloc();
    int ignoreErrors = std::ios_base::xalloc();
};

const StreamWords& words()
{
    // Built on first use, so a stream can be formatted even while other static objects are still
    // being initialised. An index from xalloc is valid on every stream, so one set serves them
    // all.
    static const StreamWords all;
    return all;
}

const char* const OUT_STREAM_BAD = "JSON error: Output stream is not in a good state. Check permissions.";
const char* const IN_STREAM_BAD = "JSON error: Input stream is not in a good state. Check existence and permissions.";

// jansson hands over one token at a time; they are gathered here and go to the stream
// in blocks, which costs far less than a stream call per token. jansson calls back
// from C, so no exception may cross it: a throwing stream's exception is parked here
// and rethrown once jansson has returned.
class ChunkWriter {
public:
    explicit ChunkWriter(std::ostream& os) : os_(os) {}

    // Entry point for json_dump_callback, with data pointing at the writer itself. The -1 makes
    // jansson stop, so a failed stream gets no further tokens.
    static int onChunk(const char* buffer, size_t size, void* data)
    {
        return static_cast<ChunkWriter*>(data)->add(buffer, size) ? 0 : -1;
    }

    // Writes what is gathered; false when the stream failed.
    bool flush()
    {
        if (used_ == 0)
            return !error_ && os_.good();
        const size_t n = used_;
        // Emptied before the write, so the flush that ends dumpToStream cannot send the same block
        // again after a failure.
        used_ = 0;
        return put(block_, n);
    }

    void rethrowStreamError() const
    {
        if (error_)
            std::rethrow_exception(error_);
    }

private:
    bool add(const char* buffer, size_t size)
    {
        // Gathered text goes out before a chunk that does not fit, which keeps the order. With
        // 8000 bytes held, a 300-byte chunk exceeds the 192 left, so the 8000 are written and the
        // 300 start a new block.
        if (size > sizeof block_ - used_ && !flush())
            return false;
        // A chunk of 8192 bytes or more bypasses the block. Nothing is pending at this point,
        // since such a chunk cannot fit beside gathered bytes and has already forced them out
        // above.
        if (size >= sizeof block_)
            return put(buffer, size);
        std::memcpy(block_ + used_, buffer, size);
        used_ += size;
        return true;
    }

    bool put(const char* data, size_t size)
    {
        // After a parked exception the stream is not written again, so the first exception is the
        // one rethrown.
        if (error_)
            return false;
        try {
            os_.write(data, static_cast<std::streamsize>(size));
        } catch (...) {
            error_ = std::current_exception();
            return false;
        }
        return os_.good();
    }

    std::ostream& os_;
    std::exception_ptr error_;
    size_t used_ = 0;
    char block_[8192];
};

struct ReadCtx {
    std::istream* is;
    std::exception_ptr error;
};

size_t readBlock(void* buffer, size_t size, void* data)
{
    auto* ctx = static_cast<ReadCtx*>(data);
    try {
        // A short read at the end of the input sets eofbit and failbit, so the next call finds the
        // stream not good, and the 0 tells jansson that the input is over.
        if (!ctx->is->good())
            return 0;
        ctx->is->read(static_cast<char*>(buffer), static_cast<std::streamsize>(size));
        return static_cast<size_t>(ctx->is->gcount());
    } catch (...) {
        ctx->error = std::current_exception();
        // This value is jansson's signal for a read error, distinct from the 0 for end of input.
        return static_cast<size_t>(-1);
    }
}

[[noreturn]] void throwParseError(const json_error_t& err)
{
    throw Exc("JSON error: Deserialization failure (line " + std::to_string(err.line) + ", clm " +
              std::to_string(err.column) + ", pos " + std::to_string(err.position) + "). " + err.text);
}

} // namespace

void dumpToStream(std::ostream& os, const json_t* node)
{
    if (!os.good())
        throw Exc(OUT_STREAM_BAD);
    const StreamWords& w = words();
    size_t flags = 0;
    if (os.iword(w.sorted) == 1)
        flags |= JSON_SORT_KEYS;
    const long indent = os.iword(w.indent);
    if (indent != 0)
        flags |= JSON_INDENT(indent & 31);
    else
        flags |= JSON_COMPACT;

    // True only with neither indent nor sorting. The text is completed in a string first, so when
    // the fast writer declines, nothing has reached the stream and jansson can start from the
    // beginning.
    if (flags == JSON_COMPACT) {
        std::string text;
        if (detail::appendCompactText(node, text)) {
            os.write(text.data(), static_cast<std::streamsize>(text.size()));
            if (!os.good())
                throw Exc(OUT_STREAM_BAD);
            return;
        }
    }

    ChunkWriter writer(os);
    const int rc = json_dump_callback(node, ChunkWriter::onChunk, &writer, flags);
    // Also after a refused value: what jansson wrote before it stays written.
    writer.flush();
    // The order of these checks matters. A stream failure also makes rc non-zero, so it is
    // reported first, and the ignore-errors word silences only a refused value, not a bad stream.
    writer.rethrowStreamError();
    if (!os.good())
        throw Exc(OUT_STREAM_BAD);
    if (rc != 0 && os.iword(w.ignoreErrors) != 1)
        throw Exc("JSON serialization failed (invalid UTF8 string?)");
}

void appendCompact(std::string& out, const Object& obj)
{
    const std::size_t before = out.size();
    out.reserve(before + detail::compactTextSizeHint(obj.node()) + 16);
    if (detail::appendCompactText(obj.node(), out))
        return;
    // What the fast writer declines, jansson writes; no exception may cross it.
    out.resize(before);
    struct Sink {
        std::string& out;
        std::exception_ptr error;
    } sink{out, nullptr};
    const auto onChunk = [](const char* buffer, size_t size, void* data) -> int {
        auto* to = static_cast<Sink*>(data);
        try {
            to->out.append(buffer, size);
            return 0;
        } catch (...) {
            to->error = std::current_exception();
            return -1;
        }
    };
    const int rc = json_dump_callback(obj.node(), onChunk, &sink, JSON_COMPACT);
    // A failed dump may have appended part of its text, so out is cut back to its old length
    // before either throw.
    if (rc != 0 || sink.error)
        out.resize(before);
    if (sink.error)
        std::rethrow_exception(sink.error);
    if (rc != 0)
        throw Exc("JSON serialization failed (invalid UTF8 string?)");
}

std::ostream& operator<<(std::ostream& os, const setOStreamIdent& ident)
{
    os.iword(words().indent) = ident.indent;
    return os;
}

std::ostream& setOStreamSorted(std::ostream& os)
{
    os.iword(words().sorted) = 1;
    return os;
}

std::ostream& setOStreamNotSorted(std::ostream& os)
{
    os.iword(words().sorted) = 0;
    return os;
}

std::ostream& setIgnoreOutErrs(std::ostream& os)
{
    os.iword(words().ignoreErrors) = 1;
    return os;
}

std::ostream& operator<<(std::ostream& os, const Object& obj)
{
    dumpToStream(os, obj.node());
    return os;
}

std::ostream& operator<<(std::ostream& os, const Array& arr)
{
    dumpToStream(os, arr.node());
    return os;
}

namespace {

// Reads one JSON text from the stream and returns the caller's new reference; the
// caller checks the container type.
json_t* loadFromStream(std::istream& is)
{
    if (!is.good())
        throw Exc(IN_STREAM_BAD);
    ReadCtx ctx{&is, nullptr};
    json_error_t err;
    json_t* node = json_load_callback(readBlock, &ctx, 0, &err);
    // Tested before the parse result, because a failed read also ends the parse, and the stream's
    // own exception must win over a parse error. json_decref accepts null.
    if (ctx.error) {
        json_decref(node);
        std::rethrow_exception(ctx.error);
    }
    if (!node)
        throwParseError(err);
    return node;
}

json_t* loadBytes(const char* data, size_t size)
{
    // A null here is not yet an error: jansson parses the same bytes again from the start, and
    // only its refusal throws, with its line and position.
    if (json_t* node = detail::parseCommonText(data, size))
        return node;
    json_error_t err;
    json_t* node = json_loadb(data, size, 0, &err);
    if (!node)
        throwParseError(err);
    return node;
}

[[noreturn]] void throwNotA(const char* expected, const char* got)
{
    throw Exc(std::string("JSON error: Deserialization failure: Expecting ") + expected + " but deserialized " + got);
}

} // namespace

std::istream& operator>>(std::istream& is, Object& obj)
{
    // Emptied first, so a failed read or parse leaves an empty handle rather than the old value.
    obj.reset(Value());
    obj.reset(Value(loadFromStream(is), detail::adopt));
    if (!obj.isObject())
        throwNotA("object", Value::type2String(obj.node()));
    return is;
}

std::istream& operator>>(std::istream& is, Array& arr)
{
    arr.reset(Value());
    arr.reset(Value(loadFromStream(is), detail::adopt));
    if (!arr.isArray())
        throwNotA("array", Value::type2String(arr.node()));
    return is;
}

Object strToObject(const char* data, size_t size)
{
    if (size == 0)
        return Object();
    // The handle owns the node before its type is tested, so the throw below releases a node of
    // the wrong type.
    Object obj(loadBytes(data, size), detail::adopt);
    if (!obj.isObject())
        throwNotA("object", Value::type2String(obj.node()));
    return obj;
}

Object strToObject(const std::string& text)
{
    return strToObject(text.data(), text.size());
}

Array strToArray(const char* data, size_t size)
{
    if (size == 0)
        return Array();
    Array arr(loadBytes(data, size), detail::adopt);
    if (!arr.isArray())
        throwNotA("array", Value::type2String(arr.node()));
    return arr;
}

Array strToArray(const std::string& text)
{
    return strToArray(text.data(), text.size());
}

void stringToJson(const char* data, size_t size, Object& obj)
{
    // The old node is let go before parsing starts, so data must not point into text that only
    // this handle keeps alive. If parsing throws, obj stays empty.
    obj.reset(Value());
    obj = strToObject(data, size);
}

void stringToJson(const char* data, size_t size, Array& arr)
{
    arr.reset(Value());
    arr = strToArray(data, size);
}

} // namespace json
