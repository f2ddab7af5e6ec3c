#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace qtmfc {

class ChildFrame;
class Document;
class DocManager;
class View;

// One kind of document window: its resource id and how its document, frame and view are
// made. The document manager keeps the templates in registration order, by which the
// program finds them.
class DocTemplate {
public:
    using DocumentFactory = std::function<std::unique_ptr<Document>()>;
    using FrameFactory = std::function<std::unique_ptr<ChildFrame>()>;
    using ViewFactory = std::function<std::unique_ptr<View>(Document&)>;

    DocTemplate(int resourceId, DocumentFactory document, FrameFactory frame, ViewFactory view);

    int resourceId() const noexcept { return resourceId_; }

private:
    friend class DocManager;

    int resourceId_;
    DocumentFactory makeDocument_;
    FrameFactory makeFrame_;
    ViewFactory makeView_;
};

} // namespace qtmfc
