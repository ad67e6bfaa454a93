/* Hwscope extensions: entry points beside the 51 functions of hwscope.h,
 * with the same conventions (result codes, wchar_t text, caller buffers
 * with their length in characters). */
#ifndef HWSCOPE_HWSCOPE_EXT_H
#define HWSCOPE_HWSCOPE_EXT_H

#include "hwscope/hwscope.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The transport a physical device is reached by, as a short stable name:
 * "native", "sat", "cypress", "jmicron", "sunplus", "samsung-nvme",
 * "miniport-samsung", "miniport-intel", "storage-query", "jms583",
 * "rtl9210", "asm2362", or "none" when no transport answered. These are the
 * bridge names of the simulated machine files. 0, or the device check's
 * code, or HWSCOPE_E_BUFFER when the buffer cannot hold the name and its
 * terminator. */
HWSCOPE_API int HwscopeExt_Smart_GetBridgeName(wchar_t *name, int *nameLen, int device);

/* How a physical device's bridge was chosen, as one line for people: the
 * USB vendor:product ID and bcdDevice of its enclosure, the bridge, and
 * whether the shipped table of usb_bridges.conf, an override file or the
 * probe chose it ("USB 152d:0583 (bcdDevice 0214): bridge jms583, chosen by
 * table (FILE:LINE)"). Empty when the device is not behind a USB device.
 * Same results as HwscopeExt_Smart_GetBridgeName. */
HWSCOPE_API int HwscopeExt_Smart_GetBridgeChoice(wchar_t *text, int *textLen, int device);

#ifdef __cplusplus
}
#endif

#endif
