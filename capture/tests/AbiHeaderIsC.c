/* The printing side includes the ABI header from C: this file only has to compile as
 * C, with every binding the header names. */
#include "capture/include/vl_capture_abi.h"

int vl_capture_abi_header_is_c(void);

int vl_capture_abi_header_is_c(void)
{
    VL_CreateDocV6_fn create = NULL;
    VL_AddPage_fn add = NULL;
    VL_CloseDoc_fn close = NULL;
    VL_AbortDoc_fn abort_doc = NULL;
    VL_GetCfgs_fn list = NULL;
    VL_ReleaseCfgs_fn release = NULL;
    char16_t buffer[VL_PACKID_BUF_UNITS];
    buffer[0] = 0;
    return (create == NULL) + (add == NULL) + (close == NULL) + (abort_doc == NULL) + (list == NULL) +
           (release == NULL) + (vl_capture_name_of(VL_ORDINAL_ADD_PAGE) != NULL) + buffer[0];
}
