#pragma once

#include "preview/qtmfc/CommandTarget.h"

#include <QObject>
#include <QString>

#include <vector>

namespace qtmfc {

class DocTemplate;
class View;

// The data behind one or more views: named by a path or an id, with a modified flag and
// a title. Made and owned by its template's DocManager; it goes when its last frame
// closes.
class Document : public QObject, public CommandTarget {
    Q_OBJECT
public:
    Document() = default;
    ~Document() override = default;

    // Opening by name; false refuses the document (it is then destroyed unseen).
    virtual bool onOpenDocument(const QString& name);
    // The last view is going.
    virtual void onCloseDocument() {}

    const QString& pathName() const noexcept { return pathName_; }
    void setPathName(const QString& name) { pathName_ = name; }
    const QString& title() const noexcept { return title_; }
    void setTitle(const QString& title);
    bool isModified() const noexcept { return modified_; }
    void setModified(bool modified) { modified_ = modified; }

    const std::vector<View*>& views() const noexcept { return views_; }
    // Calls onUpdate of every view but the sender.
    void updateAllViews(View* sender, int hint = 0, QObject* object = nullptr);

    DocTemplate* docTemplate() const noexcept { return template_; }

signals:
    void titleChanged(const QString& title);

private:
    friend class View;
    friend class DocManager;

    QString pathName_;
    QString title_;
    bool modified_ = false;
    std::vector<View*> views_;
    DocTemplate* template_ = nullptr;
};

} // namespace qtmfc
