#pragma once

namespace qtmfc {

// Shows the wait cursor over the whole program for its lifetime. Nests.
class WaitCursor {
public:
    WaitCursor();
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
    ~WaitCursor();
};

} // namespace qtmfc
