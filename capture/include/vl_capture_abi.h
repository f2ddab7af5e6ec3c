/*
 * The binary interface of the capture library (libVLBIDLL.so, also reachable under
 * the file name VL_CAPTURE_DEFAULT_FILE_NAME) for the printing side, which loads it at
 * run time and never links the project's other libraries. Plain C, no dependency
 * beyond the C library.
 *
 * Binding: the printing side identifies each function by its ordinal, as its settings
 * and logs do; ELF has no ordinals, so vl_capture_name_of() gives the exported name to
 * pass to dlsym(). Ordinal 5 is not used.
 *
 * Texts are UTF-16 (char16_t), NUL-terminated. Every function may block until the
 * library's database and service commands have been answered, each within the
 * transport's per-command timeouts; none throws, none ends the process. Call them from
 * one thread at a time, in the order create, add page (per page), close or abort.
 */
#ifndef VL_CAPTURE_ABI_H
#define VL_CAPTURE_ABI_H

#ifdef __cplusplus
#include <cstddef>
#else
#include <stddef.h>
#include <uchar.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The default file name of the library in its folder. */
#define VL_CAPTURE_DEFAULT_FILE_NAME "VLAPINT.DLL"

/* Units (char16_t) of the pack-id buffer the printing side passes to VL_CreateDocV6;
 * the id with its optional prefix "_" and its NUL always fits, or creation fails. */
#define VL_PACKID_BUF_UNITS 30

#define VL_ORDINAL_ADD_PAGE 2
#define VL_ORDINAL_CLOSE_DOC 3
#define VL_ORDINAL_ABORT_DOC 4
#define VL_ORDINAL_CREATE_DOC_V6 6
#define VL_ORDINAL_GET_CFGS 7
#define VL_ORDINAL_RELEASE_CFGS 8

/*
 * VL_CreateDocV6 (ordinal 6): starts a mailing for a print job.
 *   docName  the job's name; it names the mailing and chooses its presets.
 *   cfgId    the configuration id remembered for the printer; empty (u"") for none.
 *   outPackId a buffer of VL_PACKID_BUF_UNITS units; receives the new pack id,
 *            prefixed with "_" when the mailing went to the temporary database.
 * Returns 0 failed (outPackId unchanged, or holding an id whose mailing is deleted),
 * 1 created for the requested configuration, 2 created for another one (forget the
 * id remembered for the printer).
 */
typedef int (*VL_CreateDocV6_fn)(const char16_t* docName, const char16_t* cfgId, char16_t* outPackId);

/*
 * VL_AddPage (ordinal 2): stores one page (the compressed page metafile, size bytes).
 * packIdBuf is the buffer given to VL_CreateDocV6; it is not read.
 * Returns 1 when the page is stored and the mailing still open, else 0 (no mailing, or
 * the mailing failed and was marked deleted: the following pages and the close give 0).
 */
typedef int (*VL_AddPage_fn)(char16_t* packIdBuf, const void* emf, unsigned size);

/*
 * VL_CloseDoc (ordinal 3): finishes the mailing.
 *   pageCount    the number of pages the caller added.
 *   sharedPages  null, or 1-based page numbers ending with 0: pages whose records other
 *                pages reference.
 * Returns 0 failed or aborted (the mailing is marked deleted), 1 finished, show it,
 * 2 finished, nothing to show.
 */
typedef int (*VL_CloseDoc_fn)(char16_t* packIdBuf, int pageCount, const unsigned* sharedPages);

/* VL_AbortDoc (ordinal 4): marks an open mailing deleted and ends it. Takes no
 * arguments. Returns 1, or 0 when it failed. */
typedef int (*VL_AbortDoc_fn)(void);

/*
 * VL_GetCfgs (ordinal 7): the configuration ids the user may print to, as UTF-16
 * strings each followed by its NUL, one after another, and one more NUL after the last;
 * null on failure. Free it with VL_ReleaseCfgs only.
 */
typedef char16_t* (*VL_GetCfgs_fn)(void);

/* VL_ReleaseCfgs (ordinal 8): frees a list that VL_GetCfgs returned (null is ignored). */
typedef void (*VL_ReleaseCfgs_fn)(char16_t* list);

/* The exported name of an ordinal, for dlsym(); null for an ordinal that is not used. */
static inline const char* vl_capture_name_of(int ordinal)
{
    switch (ordinal) {
    case VL_ORDINAL_ADD_PAGE: return "VL_AddPage";
    case VL_ORDINAL_CLOSE_DOC: return "VL_CloseDoc";
    case VL_ORDINAL_ABORT_DOC: return "VL_AbortDoc";
    case VL_ORDINAL_CREATE_DOC_V6: return "VL_CreateDocV6";
    case VL_ORDINAL_GET_CFGS: return "VL_GetCfgs";
    case VL_ORDINAL_RELEASE_CFGS: return "VL_ReleaseCfgs";
    default: return NULL;
    }
}

#ifdef __cplusplus
}
#endif

#endif /* VL_CAPTURE_ABI_H */
