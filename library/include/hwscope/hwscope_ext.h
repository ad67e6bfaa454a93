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

/* Power modes (HwscopeExt_Smart_GetPowerMode, HwscopeExt_Smart_CheckPowerMode). */
#define HWSCOPE_POWER_UNKNOWN 0 /* not asked: NVMe, or the transport cannot carry it */
#define HWSCOPE_POWER_ACTIVE 1  /* active or idle */
#define HWSCOPE_POWER_IDLE 2
#define HWSCOPE_POWER_STANDBY 3 /* spun down */
#define HWSCOPE_POWER_SLEEP 4   /* asleep: it did not answer */

/* Reads that must not wake drives (timer, tray, unattended runs). On (non-
 * zero), the next Init and Refresh first ask each ATA drive for its power
 * mode with CHECK POWER MODE and leave a drive in standby or sleep unread:
 * it keeps the data of its last read (none after Init) and its power mode
 * says so. NVMe drives are always read. Off (0, the default): every drive is
 * read. May be called before Init; returns 0. */
HWSCOPE_API int HwscopeExt_Smart_SetNoWake(int on);

/* The power mode the last Init or Refresh found the device in
 * (HWSCOPE_POWER_*), or the device check's code. */
HWSCOPE_API int HwscopeExt_Smart_GetPowerMode(int device);

/* Asks the device for its power mode now (CHECK POWER MODE never spins a
 * drive up) and returns it (HWSCOPE_POWER_*), or the device check's code. */
HWSCOPE_API int HwscopeExt_Smart_CheckPowerMode(int device);

#ifdef __cplusplus
}
#endif

#endif
