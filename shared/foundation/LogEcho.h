#pragma once

// While one lives, the log's error and critical lines are also written to standard
// error (as they stand in the file), for a program that runs in a terminal.
class LogEchoErrors {
public:
    LogEchoErrors();
    ~LogEchoErrors();
    LogEchoErrors(const LogEchoErrors&) = delete;
    LogEchoErrors& operator=(const LogEchoErrors&) = delete;
};
