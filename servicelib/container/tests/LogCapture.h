#pragma once

// Collects the log lines written while it lives, wherever the process log goes: the
// standard error stream (redirected into a temporary file) and the log file, if the log
// names an absolute one (only what was appended during the capture is read).
#include "shared/foundation/Log.h"

#include <boost/filesystem.hpp>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unistd.h>

class LogCapture {
public:
    LogCapture()
    {
        std::clog.flush();
        std::fflush(stderr);
        sink_ = std::tmpfile();
        if (!sink_)
            throw std::runtime_error("LogCapture: no temporary file");
        savedStderr_ = ::dup(STDERR_FILENO);
        ::dup2(::fileno(sink_), STDERR_FILENO);
        logFile_ = currentLogFile();
        if (!logFile_.empty()) {
            boost::system::error_code ec;
            auto size = boost::filesystem::file_size(logFile_, ec);
            logFileStart_ = ec ? 0 : size;
        }
    }

    ~LogCapture() { restore(); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Everything logged so far during the capture.
    std::string text()
    {
        std::clog.flush();
        std::fflush(stderr);
        std::string all;
        std::rewind(sink_);
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, sink_)) > 0)
            all.append(buffer, n);
        std::fseek(sink_, 0, SEEK_END);
        if (!logFile_.empty()) {
            std::ifstream in(logFile_.string(), std::ios::binary);
            in.seekg(static_cast<std::streamoff>(logFileStart_));
            all.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        return all;
    }

    bool contains(const std::string& piece) { return text().find(piece) != std::string::npos; }

private:
    static boost::filesystem::path currentLogFile()
    {
        boost::filesystem::path file = Log::getLogFilePath();
        if (!file.is_absolute()) {
            bool isSet = false;
            file = boost::filesystem::path(Log::inst().logLocation(&isSet)) / file;
        }
        return file.is_absolute() ? file : boost::filesystem::path();
    }

    void restore()
    {
        if (savedStderr_ < 0)
            return;
        std::clog.flush();
        std::fflush(stderr);
        ::dup2(savedStderr_, STDERR_FILENO);
        ::close(savedStderr_);
        savedStderr_ = -1;
        std::fclose(sink_);
    }

    std::FILE* sink_ = nullptr;
    int savedStderr_ = -1;
    boost::filesystem::path logFile_;
    std::uintmax_t logFileStart_ = 0;
};
