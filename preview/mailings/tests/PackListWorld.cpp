/*
 * Builds the all-mailings window around a fresh document for each test and drives its list
 * directly. SetUp replaces the dialogs and the list's actions with recording ones, giving them
 * away but keeping raw pointers so that tests can read back what was asked. Tests create summaries
 * with make, pass pointers to them through fill or add, and then look at the rows, the selection
 * or the state of a command.
 */
#include "preview/mailings/tests/PackListWorld.h"

#include "preview/mailings/list/PackListModel.h"

#include <QItemSelectionModel>

namespace packlisttest {

std::string RecordingActions::ids(const PackSelection& selection)
{
    std::string out;
    for (const Ipc::PackInfo* info : selection)
        out += (out.empty() ? "" : ",") + info->id;
    return out;
}

void PackListWorld::SetUp()
{
    prompts = vltest::ScriptedPrompts::install();
    auto chooser = std::make_unique<vltest::ScriptedFileDialogs>();
    // The raw pointer is taken first because the move below leaves chooser empty; the same holds
    // for searches and actions.
    folders = chooser.get();
    app.setFileDialogs(std::move(chooser));
    doc = std::make_unique<CAllPacksMFCDoc>();
    auto dialogs = std::make_unique<CountingSearchDialogs>();
    searches = dialogs.get();
    doc->setSearchDialogs(std::move(dialogs));
    frame = std::make_unique<CAllPacksFrame>();
    frame->resize(1000, 600);
    auto* wrapper = new PcksCtrlViewWrap(*doc);
    wrapper->create();
    frame->setView(wrapper);
    wrapper->onInitialUpdate();
    view = wrapper->list();
    ASSERT_NE(view, nullptr);
    auto recording = std::make_unique<RecordingActions>();
    actions = recording.get();
    view->setActions(std::move(recording));
    tester = std::make_unique<QAbstractItemModelTester>(&view->model(),
                                                        QAbstractItemModelTester::FailureReportingMode::Fatal);
    frame->show();
}

void PackListWorld::TearDown()
{
    // The tester watches the view's model, so it goes before the frame, and the frame goes before
    // the document its view was built on.
    tester.reset();
    frame.reset();
    doc.reset();
}

const Ipc::PackInfo* PackListWorld::make(const std::string& id, const std::string& title, std::int64_t time,
                                         long status, const std::string& folder)
{
    // A deque does not move its elements when it grows at the end, so pointers returned earlier
    // stay valid.
    Ipc::PackInfo& info = infos.emplace_back();
    info.id = id;
    info.title = title;
    info.time = time;
    info.status = status;
    info.folder = folder;
    info.cfgId = "u=ann/o=sales/a=demo";
    return &info;
}

void PackListWorld::fill(int folder, const std::vector<const Ipc::PackInfo*>& shown)
{
    frame->setCurrFolder(folder);
    view->addItems(PackInfoSet(shown.begin(), shown.end()), {}, {}, true);
}

void PackListWorld::add(const std::vector<const Ipc::PackInfo*>& added, const std::vector<const Ipc::PackInfo*>& updated,
                        const std::vector<const Ipc::PackInfo*>& removed)
{
    view->addItems(PackInfoSet(added.begin(), added.end()), PackInfoSet(updated.begin(), updated.end()),
                   PackInfoSet(removed.begin(), removed.end()), false);
}

std::vector<std::string> PackListWorld::rowIds() const
{
    std::vector<std::string> ids;
    for (PackRow row : view->model().rows())
        ids.push_back(row ? row->id : "-");
    return ids;
}

void PackListWorld::select(const std::vector<std::string>& ids)
{
    QItemSelection rows;
    const PackRows& all = view->model().rows();
    // Placeholder rows are null and are skipped; an id without a row selects nothing.
    for (std::size_t i = 0; i < all.size(); ++i)
        for (const std::string& id : ids)
            if (all[i] && all[i]->id == id)
                rows.select(view->model().index(static_cast<int>(i), 0), view->model().index(static_cast<int>(i), 8));
    view->selectionModel()->select(rows, QItemSelectionModel::ClearAndSelect);
}

qtmfc::CommandUI PackListWorld::commandState(int id) const
{
    qtmfc::CommandUI ui;
    ui.id = id;
    // Without an update handler a command counts as enabled exactly when it has a command handler.
    if (const auto* update = view->wrapper().updateHandler(id))
        (*update)(ui);
    else
        ui.enabled = view->wrapper().commandHandler(id) != nullptr;
    return ui;
}

} // namespace packlisttest
