#pragma once

#include "outside/libVLMeta/procs/PacksAndInfsProc.h"
#include "preview/shell/CmdProcGuiErrorI.h"
#include "preview/shell/GuiDispatchCmdProc.h"

#include <memory>
#include <string>
#include <vector>

class QWidget;
namespace Ipc::DB {
class GetPackInfos;
}

namespace complement {

inline constexpr const char* FAILED_PREFIX = "Failed to get attachment information from database. ";

// The base of the procedures of the complementary-documents lists: on the database
// connection of Proxies, replies and failures on the GUI thread.
class Proc : public GuiDispatchCmdProc<PacksAndInfsProc>, public CmdProcGuiErrorI {
public:
    Proc();
    // Clears the pointer back to the window: later replies change nothing.
    virtual void detach() noexcept = 0;
};

// The shared error path: the failure is offered to the procedure first (a stopped one
// swallows it); otherwise, while the window is there, an error box shows
// FAILED_PREFIX and the text. True when the box was shown.
bool reportFailure(PacksAndInfsProc& proc, std::shared_ptr<Ipc::CmdI> cmd, const std::string& text,
                   QWidget* window);
// The error box alone, for replies that arrived but say no.
void showFailure(const std::string& text, QWidget* window);

// Listing every mailing of the folder in the statuses the lists show (-4 up to 121).
std::shared_ptr<Ipc::DB::GetPackInfos> listFolder(std::shared_ptr<Ipc::CmdProcessorI> processor,
                                                  const std::string& folder);
// The listing's records, newest first.
std::vector<Ipc::PackInfo> newestFirst(Ipc::DB::GetPackInfos& reply);
// A key-only record for fetching one mailing by id.
Ipc::PackInfo fetchKey(const std::string& id);

} // namespace complement
