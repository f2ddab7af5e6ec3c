/*
 * Carries one captured document into the capture library. The constructor settles the document
 * name and whether a starter is to be signalled; init then loads the library and creates the
 * document, which fills packIdBuf_. sendPage passes that buffer with each page, and finalize
 * closes or aborts the document and hands the id to the starter. init has to come first, because
 * the library functions are null until it binds them.
 */
#include "SendToVLDB.h"

#include "ModuleSync.h"
#include "PrinterLog.h"
#include "PrinterSettings.h"

#include "printer/platform/DeviceMode.h"
#include "printer/platform/LastError.h"
#include "printer/platform/WideText.h"

namespace vlprn {

namespace {

constexpr std::u16string_view PRINTER_NAME_MARK = u"<<PRINTER_NAME>>";
constexpr std::int32_t DONT_SHOW_CLIENT = -1;
constexpr int CREATED = 1;
constexpr int CREATED_FOR_OTHER_CFG = 2;
constexpr int CLOSED_NOTHING_TO_SHOW = 2;
constexpr int CLOSE_FAILED = 0;

// A function of the library by its ordinal.
template <class Fn>
Fn bind(const prn::Library& library, int ordinal)
{
    return reinterpret_cast<Fn>(library.symbol(vl_capture_name_of(ordinal)));
}

} // namespace

// Cuts the '|'-separated pieces out of the title and puts the prefix in front. With title "Editor
// - a.txt", truncations "Editor - |.txt", prefix "<<PRINTER_NAME>>: " and printer "P1", the pieces
// leave "a" and the result is "P1: a". Null when nothing is left of either part.
std::optional<std::u16string> SendToVLDB::documentName(const std::u16string& title, const std::u16string& truncations,
                                                       const std::u16string& prefix, const std::u16string& printerName)
{
    std::optional<std::u16string> working;
    std::size_t start = 0;
    while (start <= truncations.size()) {
        // Without a further '|' the piece runs to the end of the text, and start then passes the
        // size and ends the loop. An empty piece also ends it, so "a||b" applies just "a".
        std::size_t end = std::min(truncations.find(u'|', start), truncations.size());
        const std::u16string piece = truncations.substr(start, end - start);
        if (piece.empty())
            break;
        if (!working && title.find(piece) != std::u16string::npos)
            working = title;
        // Searches from the beginning after each cut, so a match formed by the cut goes too: piece
        // "ab" empties "aabb". This ends because an empty piece never gets here.
        if (working)
            for (std::size_t at; (at = working->find(piece)) != std::u16string::npos;)
                working->erase(at, piece.size());
        start = end + 1;
    }
    std::u16string name = prefix;
    // Replaced before the title is appended, so a mark inside the title stays as it is. Only the
    // first mark in the prefix is filled in.
    if (std::size_t mark = name.find(PRINTER_NAME_MARK); mark != std::u16string::npos)
        name.replace(mark, PRINTER_NAME_MARK.size(), printerName);
    name += working.value_or(title);
    if (name.empty())
        return std::nullopt;
    return name;
}

SendToVLDB::SendToVLDB(PrnHandleOrName& printer, std::uint32_t jobId, const std::u16string& title,
                       const std::string* deviceMode)
    : printer_(printer), jobId_(jobId)
{
    docName_ = documentName(title, PrinterSettings::titleTruncations(printer), PrinterSettings::documentNamePrefix(printer),
                            printer.name().value_or(std::u16string()));
    if (!deviceMode) {
        printerTrace(u"SendToVLDB::SendToVLDB NULL DevMode. Signal success defaults to true.");
        return;
    }
    // A device mode without the field counts as 0, which still signals the starter; only -1 turns
    // the signal off.
    const std::int32_t frequency = prn::displayFrequencyOf(*deviceMode).value_or(0);
    printerTrace(u"isShowVLClientEnabledIn dmDontShowVLClient=%d", frequency);
    signalStarter_ = frequency != DONT_SHOW_CLIENT;
}

bool SendToVLDB::init()
{
    const std::u16string libraryName = PrinterSettings::captureLibraryName(printer_);
    library_ = prn::Library::load(prn::toUtf8(libraryName));
    if (!library_) {
        printerLog(u"SendToVLDB::init failed (GLE:%d) loading the VL DLL(%s)", prn::getLastError(), libraryName);
        return false;
    }
    createDoc_ = bind<VL_CreateDocV6_fn>(*library_, VL_ORDINAL_CREATE_DOC_V6);
    addPage_ = bind<VL_AddPage_fn>(*library_, VL_ORDINAL_ADD_PAGE);
    closeDoc_ = bind<VL_CloseDoc_fn>(*library_, VL_ORDINAL_CLOSE_DOC);
    abortDoc_ = bind<VL_AbortDoc_fn>(*library_, VL_ORDINAL_ABORT_DOC);
    if (!createDoc_ || !addPage_ || !closeDoc_ || !abortDoc_) {
        printerLog(u"SendToVLDB::init failed (GLE:%d) loading the VL DLL(%s) \t\t\t\t\t hDll:%p, createDoc:%p, "
                   u"addPage:%p, closeDoc:%p, abortDoc:%p",
                   prn::getLastError(), libraryName, library_->handle(), reinterpret_cast<const void*>(createDoc_),
                   reinterpret_cast<const void*>(addPage_), reinterpret_cast<const void*>(closeDoc_),
                   reinterpret_cast<const void*>(abortDoc_));
        // sendPage and finalize test these pointers one by one, so a partly bound library must
        // leave none of them set.
        createDoc_ = nullptr;
        addPage_ = nullptr;
        closeDoc_ = nullptr;
        abortDoc_ = nullptr;
        return false;
    }
    const std::u16string printerName = printer_.name().value_or(std::u16string());
    const std::u16string cfgId = PrinterSettings::cfgId(printerName);
    const std::u16string name = docName_.value_or(std::u16string());
    const int result = createDoc_(name.c_str(), cfgId.c_str(), packIdBuf_.data());
    // Both results mean the document exists. With this one the id stored for the printer is first
    // overwritten with an empty one.
    if (result == CREATED_FOR_OTHER_CFG)
        PrinterSettings::setCfgId(printerName, u"");
    if (result == CREATED || result == CREATED_FOR_OTHER_CFG) {
        printerTrace(u"SendToVLDB::init OK, docName:%s", name);
        return true;
    }
    printerLog(u"SendToVLDB::init failed. GLE:%d", prn::getLastError());
    abortDoc_();
    return false;
}

bool SendToVLDB::sendPage(const void* page, std::uint32_t size)
{
    // Counted before the library is asked, so the total that finalize passes to closeDoc_ includes
    // a page that was refused.
    ++pageCount_;
    if (!addPage_ || !addPage_(packIdBuf_.data(), page, size)) {
        printerLog(u"SendToVLDB::sendPage, addPage returned false!");
        return false;
    }
    return true;
}

std::u16string SendToVLDB::packId() const
{
    std::u16string id;
    // Bounded by the array as well as by the zero, so a buffer filled to its last unit is still
    // read within its limits.
    for (char16_t unit : packIdBuf_) {
        if (unit == 0)
            break;
        id += unit;
    }
    return id;
}

// Returns ok as it was given, whatever the close reports; a failed close is followed by an abort.
bool SendToVLDB::finalize(bool ok, bool global, const unsigned* sharedPages)
{
    std::unique_ptr<SyncObject> rendezvous;
    if (signalStarter_)
        rendezvous = ModuleSync(printer_.name().value_or(std::u16string())).open(jobId_, ModuleSync::KIND_WRITER);
    bool nothingToShow = false;
    if (closeDoc_) {
        if (ok) {
            const int result = closeDoc_(packIdBuf_.data(), static_cast<int>(pageCount_), sharedPages);
            if (result == CLOSE_FAILED)
                abortDoc_();
            nothingToShow = result == CLOSED_NOTHING_TO_SHOW;
        } else {
            abortDoc_();
        }
    }
    if (rendezvous) {
        // The id has to be in place before the signal. "." stands for a document with nothing to
        // show. If the id could not be set, the signal is still given but the wait for its pick-up
        // is skipped.
        const bool handedOver = rendezvous->setPackId(nothingToShow ? std::u16string(u".") : packId(), global);
        rendezvous->signal();
        if (handedOver)
            rendezvous->waitForGetPackId();
    } else if (signalStarter_) {
        printerLog(u"SendToVLDB::finalize event to signal unavailable");
    }
    // Cleared last, because closeDoc_ and packId() above still read the id from it.
    packIdBuf_.fill(0);
    return ok;
}

} // namespace vlprn
