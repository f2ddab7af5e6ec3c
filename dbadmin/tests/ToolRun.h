#pragma once
// Runs VLDbAdmin as a child process: with its output in a file (standard input is no
// terminal then), through a pipe that the reader may close early, or on a
// pseudo-terminal. No shell is involved and every wait is bounded.

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace dbtool {

inline constexpr auto RUN_LIMIT = std::chrono::seconds(60);

struct ToolResult {
    int exitCode = -1;
    std::string out;
};

// The tool with the arguments, VL_PROGRAMDATA pointing at programData (its log goes
// there), started in workDir.
ToolResult runTool(const std::vector<std::string>& args, const std::filesystem::path& programData,
                   const std::filesystem::path& workDir, std::chrono::seconds limit = RUN_LIMIT);

// The tool's log file under programData.
std::string toolLog(const std::filesystem::path& programData);

// What a terminal would show for the bytes: escape sequences dropped, a carriage return
// going back to the start of the line, which later characters overwrite.
std::vector<std::string> screenLines(const std::string& bytes);

// The colour sequences the tool writes.
bool hasColourSequences(const std::string& bytes);

// The tool on a pseudo-terminal (TERM=xterm), its output collected as it comes.
class PtyRun {
public:
    PtyRun(const std::vector<std::string>& args, const std::filesystem::path& programData,
           const std::filesystem::path& workDir);
    ~PtyRun();
    PtyRun(const PtyRun&) = delete;
    PtyRun& operator=(const PtyRun&) = delete;

    // Reads output until it holds text; false at the deadline.
    bool waitFor(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(30));
    void press(char key);
    void signal(int sig);
    // The exit code (128 + signal for a signal); -1 when it did not end in time (it is
    // killed then).
    int wait(std::chrono::milliseconds limit = std::chrono::seconds(30));
    const std::string& output() const { return output_; }
    // The terminal's attributes when the tool was started, and now.
    const termios& modeBefore() const { return before_; }
    termios modeNow() const;

private:
    void readAvailable(std::chrono::milliseconds wait);

    int master_ = -1;
    pid_t pid_ = -1;
    bool reaped_ = false;
    termios before_{};
    std::string output_;
};

// Two terminal modes are the same for a user: flags and control characters.
bool sameMode(const termios& a, const termios& b);

} // namespace dbtool
