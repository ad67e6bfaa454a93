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

/* Cumulative I/O counters of one physical disk since the system started;
 * rates come from two samples. */
typedef struct HwscopeDiskActivity {
  unsigned long long tickMs;       /* when the sample was taken (monotonic ms) */
  unsigned long long bytesRead;
  unsigned long long bytesWritten;
  unsigned long long reads;        /* completed read requests */
  unsigned long long writes;       /* completed write requests */
  unsigned long long busyMs;       /* time the disk had requests in flight */
  unsigned long long readTimeMs;   /* summed time of read requests */
  unsigned long long writeTimeMs;  /* summed time of write requests */
} HwscopeDiskActivity;

/* The activity counters and the volume space below read no drive: they are
 * the system's own figures, which any user may read, so they are answered
 * in the calling process in client mode as well, and need no Init. */

/* Physical disk numbers that have activity counters now. *count holds the
 * capacity of disks on entry and the number of disks on return; 0, or
 * HWSCOPE_E_BUFFER (with *count set) when disks cannot hold them all. */
HWSCOPE_API int HwscopeExt_Activity_GetDisks(int *disks, int *count);

/* One sample of a physical disk's counters. 0, HWSCOPE_E_BUFFER for a null
 * sample, HWSCOPE_E_BAD_DEVICE when the disk has no counters. */
HWSCOPE_API int HwscopeExt_Activity_Sample(HwscopeDiskActivity *sample, int disk);

/* Total and free bytes of the volume of drive letter 'A'..'Z'. 0,
 * HWSCOPE_E_BUFFER for a null pointer, HWSCOPE_E_CAPACITY_UNKNOWN when the
 * letter has no volume or the volume no medium. */
HWSCOPE_API int HwscopeExt_Volume_GetSpace(unsigned long long *totalBytes,
                                           unsigned long long *freeBytes, wchar_t letter);

/* How a physical device's bridge was chosen, as one line for people: the
 * USB vendor:product ID and bcdDevice of its enclosure, the bridge, and
 * whether the shipped table of usb_bridges.conf, an override file or the
 * probe chose it ("USB 152d:0583 (bcdDevice 0214): bridge jms583, chosen by
 * table (FILE:LINE)"). Empty when the device is not behind a USB device.
 * Same results as HwscopeExt_Smart_GetBridgeName. */
HWSCOPE_API int HwscopeExt_Smart_GetBridgeChoice(wchar_t *text, int *textLen, int device);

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

/* ---- Drive logs ---------------------------------------------------------
 * What the drive records about itself. HwscopeExt_Logs_Read reads the logs
 * from the drive when called (ATA: the log directories first; NVMe: Get Log Page),
 * over the path the drive is reached by, and decodes it. Reading changes
 * nothing on the drive. With no-wake on (HwscopeExt_Smart_SetNoWake), an
 * ATA drive in standby or asleep is left unread: state UNREADABLE, problem
 * ASLEEP. Results: 0 (the state says what was found), HWSCOPE_E_BUFFER for
 * a null record, or the device check's code. */

/* The state of one log. */
#define HWSCOPE_LOG_ABSENT 0     /* the drive does not keep this log */
#define HWSCOPE_LOG_READ 1       /* read and decoded */
#define HWSCOPE_LOG_UNREADABLE 2 /* problem says why; it holds no entries */

/* Why a log is unreadable; problemWhere adds the sector, revision, index,
 * byte count, entry or page the problem names. */
#define HWSCOPE_LOG_PROBLEM_NONE 0
#define HWSCOPE_LOG_PROBLEM_READ_FAILED 1 /* the drive or the path failed the read */
#define HWSCOPE_LOG_PROBLEM_CHECKSUM 2    /* where: the sector */
#define HWSCOPE_LOG_PROBLEM_REVISION 3    /* where: the revision found */
#define HWSCOPE_LOG_PROBLEM_INDEX 4       /* where: the index, outside the log */
#define HWSCOPE_LOG_PROBLEM_SIZE 5        /* where: the byte count */
#define HWSCOPE_LOG_PROBLEM_GARBAGE 6     /* where: the entry (-1: the header) */
#define HWSCOPE_LOG_PROBLEM_PAGE 7        /* where: the page asked for */
#define HWSCOPE_LOG_PROBLEM_ASLEEP 8      /* not read: the drive is spun down */
#define HWSCOPE_LOG_PROBLEM_NOT_CARRIED 9 /* the path cannot carry the command */

#define HWSCOPE_LOG_MAX_ENTRIES 64
#define HWSCOPE_LOG_MAX_STATISTICS 256
#define HWSCOPE_LOG_MAX_PAGES 32
#define HWSCOPE_LOG_NO_TEMPERATURE (-128) /* SCT: the drive gave no value (80h) */

typedef struct HwscopeLogState {
  int state;                   /* HWSCOPE_LOG_* */
  int problem;                 /* HWSCOPE_LOG_PROBLEM_* */
  long long problemWhere;
  int nvme;                    /* 1: an NVMe log */
  int address;                 /* the log read: ATA log address or NVMe log identifier */
} HwscopeLogState;

typedef struct HwscopeSelfTestEntry {
  int code;              /* ATA: the subcommand that ran it; NVMe: the self-test code */
  int status;            /* ATA: the status byte's upper nibble; NVMe: the result */
  int ataStatus;         /* the result in the ATA status values (NVMe results mapped) */
  int remainingPercent;  /* ATA: the lower nibble times 10 */
  int checkpoint;        /* ATA: the failure checkpoint */
  int segment;           /* NVMe: the segment number */
  int hasFailingLba;     /* 0: no failing address (or all ones, or not valid) */
  int hasNsid;
  unsigned nsid;
  unsigned long long lifetimeHours;  /* ATA: life timestamp; NVMe: power-on hours */
  unsigned long long failingLba;
} HwscopeSelfTestEntry;

typedef struct HwscopeSelfTestLog {
  HwscopeLogState log;
  int currentOperation;   /* NVMe: the test running now (0 none) */
  int currentCompletion;  /* NVMe: its per cent done */
  int count;              /* entries, newest first */
  HwscopeSelfTestEntry entries[HWSCOPE_LOG_MAX_ENTRIES];
} HwscopeSelfTestLog;

typedef struct HwscopeErrorCommand {
  int command;
  int features;
  int count;
  int device;
  int deviceControl;
  unsigned timestampMs;
  unsigned long long lba;
} HwscopeErrorCommand;

typedef struct HwscopeErrorEntry {
  /* ATA */
  unsigned long long lifetimeHours;
  int error;        /* error register */
  int status;       /* status register */
  int count;
  int device;
  int state;        /* 0 unknown, 1 sleep, 2 standby, 3 active or idle, 4 off-line or self-test */
  unsigned long long lba;
  int commandCount; /* commands up to the error, oldest first; the last one failed */
  HwscopeErrorCommand commands[5];
  /* NVMe */
  unsigned long long errorCount;
  int sqid;
  int cid;
  int statusField;  /* the completion status field, phase tag removed */
  int parameterLocation;
  unsigned nsid;
} HwscopeErrorEntry;

typedef struct HwscopeErrorLog {
  HwscopeLogState log;
  unsigned long long count;  /* ATA: device error count; NVMe: the health log's error entries */
  int entryCount;            /* entries, newest first */
  HwscopeErrorEntry entries[HWSCOPE_LOG_MAX_ENTRIES];
} HwscopeErrorLog;

typedef struct HwscopeStatistic {
  int page;
  int offset;       /* byte offset in the page */
  int flags;        /* bits 63-56 of the entry */
  int valid;
  int normalized;
  long long value;  /* bits 47-0; page 5: temperatures a signed byte, 50h and 60h 32-bit minutes */
} HwscopeStatistic;

typedef struct HwscopeDeviceStatistics {
  HwscopeLogState log;
  int pageCount;
  int pages[HWSCOPE_LOG_MAX_PAGES];       /* the pages read, besides the list */
  int count;                              /* statistics flagged supported */
  HwscopeStatistic statistics[HWSCOPE_LOG_MAX_STATISTICS];
} HwscopeDeviceStatistics;

typedef struct HwscopeSctStatus {
  HwscopeLogState log;
  int formatVersion;
  int deviceState;
  int temperature;     /* degrees Celsius, or HWSCOPE_LOG_NO_TEMPERATURE */
  int powerCycleMin;
  int powerCycleMax;
  int lifetimeMin;
  int lifetimeMax;
  unsigned overLimitCount;
  unsigned underLimitCount;
} HwscopeSctStatus;

/* Every log of a drive, read in one go:
 *  selfTest:   ATA 07h when the drive has it, else 06h; NVMe 06h.
 *  errors:     ATA 03h when the drive has it, else 01h; NVMe 01h.
 *  statistics: ATA device statistics (04h); absent on NVMe drives.
 *  sct:        ATA SCT status (E0h); absent on NVMe drives. */
typedef struct HwscopeDriveLogs {
  HwscopeSelfTestLog selfTest;
  HwscopeErrorLog errors;
  HwscopeDeviceStatistics statistics;
  HwscopeSctStatus sct;
} HwscopeDriveLogs;

HWSCOPE_API int HwscopeExt_Logs_Read(HwscopeDriveLogs *logs, int device);

/* An option bit of HwscopeDll_Smart_ExportReport beside 1 (details), 2
 * (attributes) and 4 (history): a section with the drive's logs after them. */
#define HWSCOPE_REPORT_LOGS 8

/* Everything the health judgement and the views read of one device, taken
 * in one call (one round trip through the helper): identity, volumes, power
 * mode, SMART validity, the last read self-test execution status and every
 * attribute with its values, raw value, name and threshold date estimate.
 * Read from the engine's records of the last Init or Refresh; no command
 * goes to the drive. Each *Result field is the code the matching export
 * gives, and the text or value beside it is valid only when it is 0. */
#define HWSCOPE_SNAPSHOT_ATTRIBUTES 32
#define HWSCOPE_SNAPSHOT_VOLUMES 26
#define HWSCOPE_SNAPSHOT_TEXT 128

typedef struct HwscopeSnapshotAttribute {
  int id;               /* ATA identifier, or the NVMe health value's position */
  int isNvme;
  int current;          /* normalized value (NVMe: 0) */
  int worst;
  int threshold;
  int exceeded;         /* HWSCOPE_VALUE_EXCEEDED */
  unsigned long long raw; /* ATA: 48 bits; NVMe: the low 64 bits */
  int nameResult;
  int estimateResult;   /* HwscopeDll_Smart_EstimateTECByAttributeID's code */
  long long predictedFirst, predictedSecond; /* its dates (0: none) */
  wchar_t name[HWSCOPE_SNAPSHOT_TEXT];
} HwscopeSnapshotAttribute;

typedef struct HwscopeSnapshot {
  int size;             /* sizeof(HwscopeSnapshot), set by the caller */
  int device;
  int smartResult;      /* HwscopeDll_Smart_IsValidSmartDevice */
  int powerMode;        /* HwscopeExt_Smart_GetPowerMode */
  /* With HWSCOPE_SNAPSHOT_CHECK_POWER: HwscopeExt_Smart_CheckPowerMode's
   * answer now; else HWSCOPE_POWER_UNKNOWN. */
  int checkedPowerMode;
  int modelResult, serialResult, firmwareResult, interfaceResult;
  int bridgeResult, bridgeChoiceResult, capacityResult, partitionResult;
  wchar_t model[HWSCOPE_SNAPSHOT_TEXT];
  wchar_t serial[HWSCOPE_SNAPSHOT_TEXT];
  wchar_t firmware[HWSCOPE_SNAPSHOT_TEXT];
  wchar_t interfaceName[HWSCOPE_SNAPSHOT_TEXT];
  wchar_t bridge[HWSCOPE_SNAPSHOT_TEXT];
  wchar_t bridgeChoice[4 * HWSCOPE_SNAPSHOT_TEXT];
  int solidState;
  unsigned capacityMb;
  int volumeCount;      /* drive numbers of the device's volumes */
  int volumeNumbers[HWSCOPE_SNAPSHOT_VOLUMES];
  wchar_t volumeLetters[HWSCOPE_SNAPSHOT_VOLUMES]; /* 0 for rows without a letter */
  /* ATA self-test execution status (bits 7-4) and remaining percent as the
   * last read found them; HWSCOPE_E_NOT_IMPLEMENTED for NVMe drives, whose
   * status needs a command (HwscopeDll_Smart_GetSelfTestStatus). */
  int selfTestResult;
  int selfTestStatus;
  int selfTestRemaining;
  int attributeCount;
  HwscopeSnapshotAttribute attributes[HWSCOPE_SNAPSHOT_ATTRIBUTES];
} HwscopeSnapshot;

/* Flags of HwscopeExt_Smart_GetSnapshot. */
#define HWSCOPE_SNAPSHOT_CHECK_POWER 1 /* also ask the drive for its power mode now */

/* Fills *snapshot (whose size field must be sizeof(HwscopeSnapshot)) for
 * any physical device. 0; HWSCOPE_E_BUFFER for a null snapshot or a size
 * that differs; HWSCOPE_E_BAD_DEVICE for a device the library does not
 * list. A device that is not SMART capable still gets its identity. */
HWSCOPE_API int HwscopeExt_Smart_GetSnapshot(HwscopeSnapshot *snapshot, int device, int flags);

/* ---- The drive database (vendor raw formats, families, warnings) ------
 * The library reads the community drive database once per process (the
 * helper once for all its connections): /etc/spindlewatch/drivedb-add.h
 * first, then /var/lib/smartmontools/drivedb/drivedb.h or else
 * /usr/share/smartmontools/drivedb.h. Without it every raw value reads as
 * raw48 and drives have no family or warning. */

/* An attribute's raw value as its format reads it. */
typedef struct HwscopeRawDecoded {
  long long value;    /* the number a person means: the first number of text
                         (the temperature, the hours, the count before '/') */
  wchar_t format[32]; /* "raw48", "tempminmax", "raw24/raw32:04321", ...;
                         "nvme" for NVMe health values */
  wchar_t text[64];   /* "36 \u00b0C (min 21, max 37)", "35938 h 12 min", ... */
  wchar_t name[32];   /* the database's name of the attribute; may be empty */
} HwscopeRawDecoded;

/* The decoded raw value of attribute attrId (an ATA identifier, or the
 * NVMe pseudo-attribute's index) of the device's last read. 0,
 * HWSCOPE_E_BUFFER for a null record, or the codes of
 * HwscopeDll_Smart_GetSmartAttributeByID. */
HWSCOPE_API int HwscopeExt_Smart_GetRawDecoded(HwscopeRawDecoded *raw, int attrId, int device);

/* Texts of HwscopeExt_Smart_GetDriveDbText. */
#define HWSCOPE_DRIVEDB_FAMILY 0  /* the matching entry's model family; empty without one */
#define HWSCOPE_DRIVEDB_WARNING 1 /* the matching entry's warning; empty without one */
#define HWSCOPE_DRIVEDB_ORIGIN 2  /* "FILE:LINE" of the matching entry; empty without one */
#define HWSCOPE_DRIVEDB_STATUS 3  /* the database itself (device ignored): where it was
                                     read and how many entries it has, or that it was
                                     not found and what installing smartmontools adds */
#define HWSCOPE_DRIVEDB_MISSING 4 /* device ignored: empty when a database was read, else
                                     that it was not found and what installing it adds */

/* One of the texts above. 0, HWSCOPE_E_BUFFER when text cannot hold it and
 * its terminator (*textLen gives the length needed then), or the device
 * check's code. */
HWSCOPE_API int HwscopeExt_Smart_GetDriveDbText(wchar_t *text, int *textLen, int what, int device);

/* Firmware bugs the database lists for a drive (its -F presets), as bits;
 * readers of the drive's logs honour them. */
#define HWSCOPE_FWBUG_NOLOGDIR 0x01  /* do not read the log directory: assume every log */
#define HWSCOPE_FWBUG_SAMSUNG 0x02   /* byte-swapped words in SMART structures */
#define HWSCOPE_FWBUG_SAMSUNG2 0x04  /* byte-swapped error-log count */
#define HWSCOPE_FWBUG_SAMSUNG3 0x08  /* a finished self-test reads as running at 0 % */
#define HWSCOPE_FWBUG_XERRORLBA 0x10 /* little-endian LBAs in the extended error log */
#define HWSCOPE_FWBUG_SWAPID 0x20    /* byte-swapped identify strings */

/* The HWSCOPE_FWBUG_* bits of the device (0: none), or the device check's
 * code (negative). */
HWSCOPE_API int HwscopeExt_Smart_GetFirmwareBugs(int device);

#ifdef __cplusplus
}
#endif

#endif
