// The print processor's exports. Nothing that fails inside a job leaves an export as an
// exception: each one logs it and answers with its failure value and a last error.
#include "PPData.h"

#include "platform/exports/ExportGuard.h"
#include "printer/common/PrinterLog.h"
#include "printer/platform/DeviceMode.h"
#include "printer/platform/LastError.h"
#include "printer/platform/WideText.h"

#include "printer/procdll/include/vl_printproc_abi.h"

#include <array>
#include <cstring>
#include <exception>
#include <string_view>

namespace {

using namespace vlprn;

constexpr std::uint32_t ERROR_NOT_READY = 21;
constexpr std::uint32_t ERROR_INVALID_DATATYPE = 1804;
// Bytes for the whole list: six 8-byte pointers make 48, and the names with their terminators are
// 4 + 4 * 13 + 5 = 61 UTF-16 units, or 122 bytes, so 170 in all.
constexpr std::uint32_t DATATYPES_NEEDED = 170;
constexpr std::array<std::u16string_view, 6> DATATYPES{u"RAW",          u"NT EMF 1.003", u"NT EMF 1.006",
                                                       u"NT EMF 1.007", u"NT EMF 1.008", u"TEXT"};

// Runs an export's body and turns whatever it throws into `failure`. The handler tells a
// std::exception from anything else by the null pointer. Being noexcept, it ends the process
// rather than let an exception unwind into the host's C code.
template <class Result, class Body>
Result guarded(const char16_t* operation, Result failure, Body body) noexcept
{
    return platform::guardedExport(failure, body, [operation](const std::exception* e) {
        if (e)
            printerLog(u"%s failed: %s", operation, prn::toUtf16(e->what()));
        else
            printerLog(u"%s failed. unknown exception", operation);
        prn::setLastError(prn::ERROR_INVALID_PARAMETER);
    });
}

std::u16string textOr(const char16_t* text) { return text ? std::u16string(text) : std::u16string(); }

// Copies the public part of a device mode, whose length stands in the structure itself as two
// bytes, low byte first: DC 00 gives 220. The caller must have that many bytes readable. Null
// gives no value, which differs from an empty string.
std::optional<std::string> deviceModeOf(const void* devMode)
{
    if (!devMode)
        return std::nullopt;
    const auto* bytes = static_cast<const unsigned char*>(devMode);
    const std::size_t size = bytes[prn::DeviceModeLayout::SIZE_OFFSET] | (bytes[prn::DeviceModeLayout::SIZE_OFFSET + 1] << 8);
    return std::string(reinterpret_cast<const char*>(bytes), size);
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) void* OpenPrintProcessor(const char16_t* printerName,
                                                                 const VL_PRINTPROCESSOROPENDATA* openData)
{
    return guarded(u"OpenPrintProcessor", static_cast<void*>(nullptr), [&]() -> void* {
        printerTrace(u"OpenPrintProcessor printer: %s", printerName);
        if (!openData || !openData->pDatatype || !*openData->pDatatype) {
            printerLog(u"OpenPrintProcessor invalid arg / datatype (p:%p)!", static_cast<const void*>(openData));
            // A missing structure and a missing or empty datatype are told apart only by the last
            // error.
            prn::setLastError(openData ? ERROR_INVALID_DATATYPE : prn::ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        OpenData data;
        data.printerName = textOr(openData->pPrinterName);
        data.documentName = textOr(openData->pDocumentName);
        data.datatype = textOr(openData->pDatatype);
        data.parameters = textOr(openData->pParameters);
        data.outputFile = textOr(openData->pOutputFile);
        data.jobId = openData->JobId;
        data.deviceMode = deviceModeOf(openData->pDevMode);
        auto processor = JobProcessor::create(textOr(printerName), data);
        if (!processor)
            return nullptr;
        // The handle takes the processor over; the host gives it back through ClosePrintProcessor.
        void* handle = createDataHandle(std::move(processor));
        printerTrace(u"OpenPrintProcessor EXIT h:%p, printer: %s, DocName:%s, JobId:%u, dataType:%s\n",
                     static_cast<const void*>(handle), printerName, data.documentName, data.jobId, data.datatype);
        return handle;
    });
}

// Prints in attempts, each with a new reader, so a retry opens the job's data anew. A failed
// attempt is abandoned before wantRestart() decides on the next one, and for a raw job that call
// can block until the user resumes or cancels. The call therefore may last as long as the job
// stays paused, while ControlPrintProcessor acts on the same processor from another thread.
__attribute__((visibility("default"))) int PrintDocumentOnPrintProcessor(void* handle, const char16_t* documentName)
{
    return guarded(u"PrintDocumentOnPrintProcessor", 0, [&] {
        JobProcessor* processor = handleToDataPtr(handle);
        if (!processor) {
            printerLog(u" PrintDocumentOnPrintProcessor, handleToDataPtr(%p) failed\n", static_cast<const void*>(handle));
            prn::setLastError(prn::ERROR_INVALID_HANDLE);
            return 0;
        }
        const std::u16string name = textOr(documentName);
        do {
            JobDataReader reader(name);
            const bool done = processor->init(reader) && processor->process();
            reader.close();
            if (done) {
                printerTrace(u"PrintDocumentOnPrintProcessor finished document \"%s\"", name);
                processor->control().markFinished();
                return 1;
            }
            processor->abandonAttempt();
        } while (processor->wantRestart());
        printerLog(u"PrintDocumentOnPrintProcessor failed for document \"%s\"", name);
        // Set after the last attempt, so the host sees this value and not whatever error the
        // attempt left.
        prn::setLastError(ERROR_NOT_READY);
        processor->control().markFinished();
        return 0;
    });
}

__attribute__((visibility("default"))) int ControlPrintProcessor(void* handle, uint32_t command)
{
    return guarded(u"ControlPrintProcessor", 0, [&] {
        printerTrace(u"ControlPrintProcessor, dwCommand: %d", command);
        JobProcessor* processor = handleToDataPtr(handle);
        if (!processor) {
            prn::setLastError(prn::ERROR_INVALID_HANDLE);
            return 0;
        }
        JobControl& control = processor->control();
        // Commands that come after the document has ended, well or not, succeed without doing
        // anything.
        if (control.isFinished())
            return 1;
        switch (command) {
        case prn::JOB_CONTROL_PAUSE:
            return control.pause() ? 1 : 0;
        case prn::JOB_CONTROL_RESUME:
            return control.resume() ? 1 : 0;
        // Cancel and Restart both abort the running attempt. The difference is the restart mark:
        // Restart sets it, so that wantRestart() allows another attempt, and Cancel clears it,
        // even when a Restart came just before.
        case prn::JOB_CONTROL_CANCEL:
        case prn::JOB_CONTROL_DELETE:
            return control.cancel() ? 1 : 0;
        case prn::JOB_CONTROL_RESTART:
            return control.requestRestart() ? 1 : 0;
        default:
            prn::setLastError(prn::ERROR_INVALID_PRINTER_COMMAND);
            return 0;
        }
    });
}

__attribute__((visibility("default"))) int ClosePrintProcessor(void* handle)
{
    return guarded(u"ClosePrintProcessor", 0, [&] {
        printerTrace(u"ClosePrintProcessor, h:%p", static_cast<const void*>(handle));
        return releasePPData(handle) ? 1 : 0;
    });
}

__attribute__((visibility("default"))) int EnumPrintProcessorDatatypesW(const char16_t* serverName,
                                                                        const char16_t* processorName, uint32_t level,
                                                                        uint8_t* buffer, uint32_t bufferSize,
                                                                        uint32_t* needed, uint32_t* returned)
{
    return guarded(u"EnumPrintProcessorDatatypesW", 0, [&] {
        printerTrace(u"EnumPrintProcessorDatatypes, pPrintProcessorName: %s, server:%s", processorName,
                     serverName && *serverName ? serverName : u"local system");
        if (level != 1 || !needed || !returned) {
            prn::setLastError(prn::ERROR_INVALID_PARAMETER);
            return 0;
        }
        *needed = DATATYPES_NEEDED;
        // The size is already stored at this point, so a host can call once without a buffer, read
        // 170, and call again with enough room.
        if (!buffer || bufferSize < DATATYPES_NEEDED) {
            *returned = 0;
            prn::setLastError(prn::ERROR_INSUFFICIENT_BUFFER);
            return 0;
        }
        // Entries from the front, their strings from the end backwards, the first entry's last.
        uint8_t* stringEnd = buffer + bufferSize;
        // Runs from the last entry to the first, so stringEnd only moves down. With exactly 170
        // bytes TEXT lands at offset 160 and RAW at 48, right behind the six pointers; a larger
        // buffer leaves a gap between the two parts.
        for (std::size_t i = DATATYPES.size(); i-- > 0;) {
            const std::size_t bytes = (DATATYPES[i].size() + 1) * sizeof(char16_t);
            stringEnd -= bytes;
            // The terminator is written on its own, since a string view does not promise one
            // behind its characters.
            std::memcpy(stringEnd, DATATYPES[i].data(), bytes - sizeof(char16_t));
            std::memset(stringEnd + bytes - sizeof(char16_t), 0, sizeof(char16_t));
            VL_DATATYPES_INFO_1W entry{reinterpret_cast<char16_t*>(stringEnd)};
            // Copied bytewise because the host's buffer need not be aligned for pointers. The
            // entries point into that same buffer, so they hold only while it stays where it is.
            std::memcpy(buffer + i * sizeof entry, &entry, sizeof entry);
        }
        *returned = static_cast<uint32_t>(DATATYPES.size());
        return 1;
    });
}

// Unlike the other job exports this one returns the error code itself, so 0 means success and the
// failure value has to be a real error.
__attribute__((visibility("default"))) uint32_t GetPrintProcessorCapabilities(const char16_t* valueName, uint32_t,
                                                                              uint8_t* buffer, uint32_t bufferSize,
                                                                              uint32_t* needed)
{
    return guarded(u"GetPrintProcessorCapabilities", static_cast<uint32_t>(prn::ERROR_INVALID_PARAMETER), [&] {
        printerTrace(u"GetPrintProcessorCapabilities, pValueName: %s\n", valueName);
        if (!valueName || !buffer || !needed)
            return static_cast<uint32_t>(prn::ERROR_INVALID_PARAMETER);
        const VL_PRINTPROCESSOR_CAPS_1 caps{1, 1, 0, 1};
        *needed = sizeof caps;
        // Too small a buffer is left untouched, but the 16 bytes needed have been reported.
        if (bufferSize < sizeof caps)
            return static_cast<uint32_t>(prn::ERROR_INSUFFICIENT_BUFFER);
        std::memcpy(buffer, &caps, sizeof caps);
        return static_cast<uint32_t>(prn::ERROR_SUCCESS);
    });
}

// Only traces. The loader does not call it by itself on this platform, so the constructor and
// destructor functions below do.
__attribute__((visibility("default"))) int DllMain(void*, uint32_t reason, void*)
{
    if (reason == VL_DLL_PROCESS_ATTACH)
        printerTrace(u" DllMain reason:DLL_PROCESS_ATTACH\n");
    else if (reason == VL_DLL_PROCESS_DETACH)
        printerTrace(u" DllMain reason:DLL_PROCESS_DETACH\n");
    return 1;
}

__attribute__((visibility("default"))) uint32_t VL_PrintProcessorLastError() { return prn::getLastError(); }

} // extern "C"

namespace {

// Loading the module fixes its log path and reads the trace switch once.
__attribute__((constructor)) void moduleLoaded()
{
    // The log is started first, so that the trace DllMain writes has somewhere to go.
    startPrinterLog(TAG_PRINT_PROCESSOR);
    DllMain(nullptr, VL_DLL_PROCESS_ATTACH, nullptr);
}

__attribute__((destructor)) void moduleUnloaded() { DllMain(nullptr, VL_DLL_PROCESS_DETACH, nullptr); }

} // namespace

// A new or renamed datatype changes the 6 or the 61 and with them DATATYPES_NEEDED; the build
// stops here when they disagree. It also stops with 4-byte pointers, where the sum is 146.
static_assert(sizeof(VL_DATATYPES_INFO_1W) * 6 + 61 * sizeof(char16_t) == DATATYPES_NEEDED);
static_assert(sizeof(VL_PRINTPROCESSOR_CAPS_1) == 16);
