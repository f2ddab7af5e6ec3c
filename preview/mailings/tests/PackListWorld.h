#pragma once
// The all-mailings window on a document without a database: the frame, the list and its
// model checked by QAbstractItemModelTester, recorded list actions, scripted boxes and
// folder choosers, and summaries the test makes (they stand for the document's).

#include "preview/mailings/AllPacksSearchDialogs.h"
#include "preview/mailings/CAllPacksFrame.h"
#include "preview/mailings/CAllPacksMFCDoc.h"
#include "preview/mailings/list/CAllPacksView.h"
#include "preview/mailings/list/PackListActions.h"
#include "preview/mailings/list/PackListCommands.h"
#include "preview/qtmfc/AppBase.h"

#include "outside/libVLDB/PackInfo.h"
#include "tests/support/gui/ScriptedPrompts.h"

#include <QAbstractItemModelTester>

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace packlisttest {

class RecordingActions : public PackListActions {
public:
    std::vector<std::string> opened;
    std::vector<std::string> calls;
    int consolidateAnswer = 2; // IDCANCEL
    bool fields = false;

    void openMailing(const std::string& text) override { opened.push_back(text); }
    void consolidate(const PackSelection& s) override { calls.push_back("consolidate " + ids(s)); }
    void move(const PackSelection& s, const std::string& word, const int* status) override
    {
        calls.push_back("move " + ids(s) + " to '" + word + "'" + (status ? " " + std::to_string(*status) : ""));
    }
    void rename(const Ipc::PackInfo& info, std::string title) override
    {
        calls.push_back("rename " + info.id + " '" + title + "'");
    }
    void clone(const PackSelection& s) override { calls.push_back("clone " + ids(s)); }
    void exportTo(const PackSelection& s, const QString& folder) override
    {
        calls.push_back("export " + ids(s) + " " + folder.toStdString());
    }
    bool searchUsesFields() const override { return fields; }
    int askConsolidate(QWidget*) override { return consolidateAnswer; }

    static std::string ids(const PackSelection& selection);
};

// Counts the new-search questions; every answer is Cancel.
class CountingSearchDialogs : public AllPacksSearchDialogs {
public:
    int criteriaAsked = 0;
    int askUnite(QWidget*) override { return 2; }
    std::shared_ptr<CVLJobSearch> askCriteria(QWidget*) override
    {
        ++criteriaAsked;
        return nullptr;
    }
};

class PackListWorld : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A summary of the drafts' kind (the test keeps it).
    const Ipc::PackInfo* make(const std::string& id, const std::string& title, std::int64_t time, long status = 102,
                              const std::string& folder = "draft");
    // Shows the folder (as the program sets it), then hands the list the summaries as
    // the document's first batch.
    void fill(int folder, const std::vector<const Ipc::PackInfo*>& infos);
    void add(const std::vector<const Ipc::PackInfo*>& infos, const std::vector<const Ipc::PackInfo*>& updated = {},
             const std::vector<const Ipc::PackInfo*>& removed = {});
    // The rows' ids, top to bottom ("-" for the placeholder).
    std::vector<std::string> rowIds() const;
    // Selects the rows of these ids only.
    void select(const std::vector<std::string>& ids);
    // The state of a list command for the list as it is.
    qtmfc::CommandUI commandState(int id) const;

    qtmfc::AppBase app;
    vltest::ScriptedPrompts* prompts = nullptr;
    vltest::ScriptedFileDialogs* folders = nullptr;
    std::unique_ptr<CAllPacksMFCDoc> doc;
    std::unique_ptr<CAllPacksFrame> frame;
    CAllPacksView* view = nullptr;
    RecordingActions* actions = nullptr;
    CountingSearchDialogs* searches = nullptr;
    std::unique_ptr<QAbstractItemModelTester> tester;
    std::deque<Ipc::PackInfo> infos;
};

} // namespace packlisttest
