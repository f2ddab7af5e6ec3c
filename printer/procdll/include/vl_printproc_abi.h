/* The print processor's exports as the spool host loads them (plain C). Texts are UTF-16. */
#ifndef VL_PRINTPROC_ABI_H
#define VL_PRINTPROC_ABI_H

#include <stdint.h>
#include <uchar.h>

#ifdef __cplusplus
extern "C" {
#endif

/* What the spooler knows of the job when it opens the print processor. */
typedef struct VL_PRINTPROCESSOROPENDATA {
    const void* pDevMode; /* the job's device mode: its public part starts it (dmSize at byte 68) */
    const char16_t* pDatatype;
    const char16_t* pParameters;
    const char16_t* pDocumentName;
    uint32_t JobId;
    const char16_t* pOutputFile;
    const char16_t* pPrinterName;
} VL_PRINTPROCESSOROPENDATA;

typedef struct VL_DATATYPES_INFO_1W {
    char16_t* pName;
} VL_DATATYPES_INFO_1W;

typedef struct VL_PRINTPROCESSOR_CAPS_1 {
    uint32_t dwLevel;
    uint32_t dwNupOptions;
    uint32_t dwPageOrderFlags;
    uint32_t dwNumberOfCopies;
} VL_PRINTPROCESSOR_CAPS_1;

#define VL_DLL_PROCESS_DETACH 0u
#define VL_DLL_PROCESS_ATTACH 1u

typedef void* (*VL_OpenPrintProcessor_fn)(const char16_t* printerName, const VL_PRINTPROCESSOROPENDATA* openData);
typedef int (*VL_PrintDocumentOnPrintProcessor_fn)(void* handle, const char16_t* documentName);
typedef int (*VL_ControlPrintProcessor_fn)(void* handle, uint32_t command);
typedef int (*VL_ClosePrintProcessor_fn)(void* handle);
typedef int (*VL_EnumPrintProcessorDatatypesW_fn)(const char16_t* serverName, const char16_t* processorName,
                                                   uint32_t level, uint8_t* buffer, uint32_t bufferSize,
                                                   uint32_t* needed, uint32_t* returned);
typedef uint32_t (*VL_GetPrintProcessorCapabilities_fn)(const char16_t* valueName, uint32_t attributes,
                                                        uint8_t* buffer, uint32_t bufferSize, uint32_t* needed);
typedef int (*VL_DllMain_fn)(void* module, uint32_t reason, void* reserved);
/* The calling thread's last error as the module's exports left it. */
typedef uint32_t (*VL_PrintProcessorLastError_fn)(void);

#define VL_PRINTPROC_DEFAULT_FILE_NAME "VLPrnProc.so"

#ifdef __cplusplus
}
#endif

#endif
