#pragma once

#include <QString>

#include <memory>
#include <string>
#include <vector>

class CAllPacksMFCDoc;
class QWidget;

namespace Ipc {
class PackInfo;
}

using PackSelection = std::vector<const Ipc::PackInfo*>;

// What the all-mailings list's commands do outside the list: the document's operations,
// opening mailing windows, and the one question of its own. The program's are the
// document's and the application's; tests record them.
class PackListActions {
public:
    virtual ~PackListActions() = default;

    // Opens the mailing window of the text (an id, with ":" to open with the field
    // search applied).
    virtual void openMailing(const std::string& text) = 0;
    virtual void consolidate(const PackSelection& selection) = 0;
    // folderWord empty: back to the folder each status belongs to; status null: kept.
    virtual void move(const PackSelection& selection, const std::string& folderWord, const int* status) = 0;
    virtual void rename(const Ipc::PackInfo& info, std::string title) = 0;
    virtual void clone(const PackSelection& selection) = 0;
    virtual void exportTo(const PackSelection& selection, const QString& folder) = 0;
    // The search that made the list looked into the mailings' fields.
    virtual bool searchUsesFields() const = 0;
    // "Consolidate mailings": IDYES consolidate, IDNO open each separately, IDCANCEL.
    virtual int askConsolidate(QWidget* parent) = 0;
};

// The program's: the document (may be null: then nothing happens) and the application.
std::unique_ptr<PackListActions> documentActions(CAllPacksMFCDoc* doc);
