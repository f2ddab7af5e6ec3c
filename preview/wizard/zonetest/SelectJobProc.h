#pragma once

#include "preview/shell/CmdProcGuiErrorI.h"
#include "preview/shell/GuiDispatchCmdProc.h"
#include "preview/wizard/zonetest/WizSelectJobPage.h"

#include "outside/libVLDB/CmdProcessorDBI.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One load of the select-document page: the listings of a list entry's folders, whose
// replies it collects until the last one, or the GetPack of the chosen mailing. Replies
// and failures run on the GUI thread; once the page has let go (page pointer cleared)
// they change nothing.
class WizSelectJobPage::GetPacksProc : public GuiDispatchCmdProc<Ipc::DB::CmdProcessorDBI>, public CmdProcGuiErrorI {
public:
    // Listings keep the mailings of `notBefore` or later (0: all).
    GetPacksProc(WizSelectJobPage* page, std::size_t expected, std::int64_t notBefore)
        : page_(page), expected_(expected), notBefore_(notBefore)
    {
    }

    WizSelectJobPage* page() const noexcept { return page_; }
    void detach() noexcept { page_ = nullptr; }
    std::size_t expected() const noexcept { return expected_; }

    // Sends the listing of the whole folder on the mailing connection.
    void listFolder(const std::string& folder);
    // Sends the GetPack of the mailing on the mailing connection.
    void loadPack(const std::string& id);

    using Ipc::DB::CmdProcessorDBI::visit;
    void visit(Ipc::DB::GetPackInfos& cmd) override;
    void visit(Ipc::DB::GetPack& cmd) override;
    bool onGuiError(std::shared_ptr<Ipc::CmdI> cmd, const std::string& error) override;

private:
    // The failure of a bad reply, as a failure in transit.
    void fail(const std::string& error);

    WizSelectJobPage* page_;
    std::vector<Ipc::PackInfo> collected_;
    std::size_t expected_;
    std::int64_t notBefore_;
};
