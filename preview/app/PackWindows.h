#pragma once

#include <string>

// What work that is not the application object asks of it about mailing windows: open
// one (activating it when it is open), or close the window of a loaded mailing,
// dropping its changes.
class PackWindows {
public:
    virtual ~PackWindows() = default;
    virtual void openPackWindow(const std::string& packId) = 0;
    virtual void closePackWindow(const std::string& packId) = 0;
};
