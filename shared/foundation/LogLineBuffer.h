#pragma once

#include <cstddef>
#include <functional>
#include <streambuf>
#include <string>
#include <string_view>

// A stream buffer that collects one log line in memory and hands all of it to a sink
// when the stream is flushed (std::endl, std::flush), so the line reaches the file in
// one piece. It grows as needed; nothing is ever truncated.
class LogLineBuffer : public std::streambuf {
public:
    using Sink = std::function<void(const char* data, std::size_t size)>;

    explicit LogLineBuffer(Sink sink);
    LogLineBuffer(const LogLineBuffer&) = delete;
    LogLineBuffer& operator=(const LogLineBuffer&) = delete;

    // Drops whatever was collected and not yet flushed.
    void discard();
    bool hasPending() const { return pptr() != pbase(); }
    std::string_view pending() const { return {pbase(), static_cast<std::size_t>(pptr() - pbase())}; }

protected:
    int_type overflow(int_type ch) override;
    std::streamsize xsputn(const char* data, std::streamsize count) override;
    int sync() override;

private:
    void reserve(std::size_t extra);
    void advance(std::size_t n);

    Sink sink_;
    std::string storage_;
};
