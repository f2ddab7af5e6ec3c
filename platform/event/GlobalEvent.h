#pragma once

#include <filesystem>
#include <string>

namespace platform {

// A named manual-reset event shared by the processes of every user: set while the file
// <runtime dir>/events/<name> exists, is owned by root or by the owner of the events
// folder, and names a process that is alive. The event goes with its setter, as a
// kernel event goes with its last handle, so a file left by a crash sets nothing; and
// only an owner of the folder (root, or whoever made it in a test) can set it.
//
// The runtime folder is $VL_RUNTIME_DIR, else /run/vellomar. A name's "Global\" prefix
// names the scope only and is dropped.
class GlobalEvent {
public:
    explicit GlobalEvent(const std::string& name);

    static std::filesystem::path eventsDir();
    const std::filesystem::path& file() const noexcept { return file_; }

    bool isSet() const;
    // Writes the calling process's id under the name in one rename; the event stays set
    // while this process lives or until reset. Throws std::system_error on failure.
    void set() const;
    // Removes the file; nothing when it is not there. Throws std::system_error on
    // other failures.
    void reset() const;

private:
    std::filesystem::path file_;
};

} // namespace platform
