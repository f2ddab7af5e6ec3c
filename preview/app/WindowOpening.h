#pragma once

// What the application is opening right now, for windows that act on their activation:
// one of CVLPreviewApp::OpeningKind (0 none, 1 a document, 2 the all-mailings window, 3
// the configuration editor).
class WindowOpening {
public:
    virtual ~WindowOpening() = default;
    virtual int openingKind() const = 0;
};
