#pragma once

#include "outside/libVLMeta/procs/PacksAndInfsProc.h"

#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>

// Cleans the connection's database: optionally backs it up first, then lists every
// mailing, erases those in the "deleted" folder, reads the others to learn which page
// data they use, and has the server remove every other page data (Cleanup). When a
// mailing that is not deleted cannot be read, the page data is left alone: without its
// ids the clean-up would remove pages it still needs.
//
// onProgress (percent, text) reports each step; false stops the clean-up. onEnd runs
// once at the end, however it ended (done, stopped or failed); errorText() then tells
// a failure. Replies and hooks run on the connection's thread.
//
// Always owned by std::shared_ptr; the proxy must outlive the procedure's commands.
class CleanDBProc : public PacksAndInfsProc {
public:
    explicit CleanDBProc(Ipc::SvcProxy& proxy) : PacksAndInfsProc(proxy) {}

    void start(bool backup);

    std::string errorText() const;
    // Whether the page data clean-up ran to its end.
    bool dataCleaned() const;

    using PacksAndInfsProc::visit;
    void visit(Ipc::DB::Backup& cmd) override;
    void visit(Ipc::DB::GetPackInfos& cmd) override;
    void visit(Ipc::DB::ErasePack& cmd) override;
    void visit(Ipc::DB::GetPack& cmd) override;
    void visit(Ipc::DB::Cleanup& cmd) override;
    bool errorInTransit(std::shared_ptr<Ipc::CmdI> cmd, const std::string& text) override;

protected:
    virtual bool onProgress(int percent, const std::string& text) = 0;
    virtual void onEnd() {}

private:
    void listMailings();
    // One erase or read answered; the last one starts the data clean-up.
    void mailingDone();
    // Reports; a false answer stops and ends the procedure. False when stopped.
    bool report(int percent, const std::string& text);
    void fail(const std::string& why);
    void endOnce();

    mutable std::mutex mutex_;
    std::size_t mailings_ = 0;
    std::size_t answered_ = 0;
    bool readFailed_ = false;
    bool cleaned_ = false;
    bool ended_ = false;
    std::string error_;
    std::unordered_set<std::string> used_;
};
