#pragma once

#include <memory>

#include "outside/libVLMeta/procs/PageRenderProc.h"
#include "outside/libVLMeta/render_qt/PrintTarget.h"

// Prints the pages a caller requests, in the order they arrive, one sheet each, into a
// print target: each page at its physical size centred on the sheet's printable area, made
// smaller to fit when it is larger. Pages are drawn on the thread that delivers them (the
// page-data proxy's I/O thread). The document ends with the procedure: the pages printed
// until then are the print.
class PagePrintProc : public PageRenderProc {
public:
    PagePrintProc(Ipc::SvcProxy& proxy, std::shared_ptr<CVLJob> job, std::unique_ptr<vlmeta::PrintTarget> target);
    ~PagePrintProc() override;

    // The target's job began: pages can be printed.
    bool canPrint() const;

protected:
    // Prints the page on a new sheet; false when the target is closed, the page has no
    // bounds or cannot be drawn.
    bool renderPage(const PageRef& page) override;
    // Ends the print document.
    void done() override;

private:
    std::unique_ptr<vlmeta::PrintTarget> target_;
};
