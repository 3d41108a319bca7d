/*
 * volkit: access to the enclosure's RAID controller through a sector mailbox.
 *
 * Plain C ABI. Every record is packed and little-endian; callers read the
 * controller table by these offsets, so they are binding. Results are 1 for
 * success and 0 for failure unless a function says otherwise. The library
 * keeps no caller pointer and must be entered by one caller at a time.
 */
#ifndef VOLKIT_H
#define VOLKIT_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
/* Windows: the DLL's module definition lists the exports. */
#define VOLKIT_API
#elif defined(__GNUC__)
#define VOLKIT_API __attribute__((visibility("default")))
#else
#define VOLKIT_API
#endif
#if defined(__GNUC__)
#define VOLKIT_PACKED __attribute__((packed))
#else
#define VOLKIT_PACKED
#endif

#ifdef __cplusplus
extern "C" {
#endif

enum {
    VOLKIT_MAX_CONTROLLERS = 8,
    VOLKIT_SATA_PORTS = 5,
    VOLKIT_RAID_PORTS = 5,
    VOLKIT_MAX_MEMBERS = 5,
    VOLKIT_SMART_SLOTS = 30
};

/* The codes that record fields, notifications and events carry. The fields
 * keep their integer types, so these names add nothing to the ABI. */

/* SataEntry.PortState */
enum {
    VOLKIT_PORT_EMPTY = 0,     /* no disk on the port */
    VOLKIT_PORT_FREE_DISK = 1, /* a disk holding no array segment */
    VOLKIT_PORT_ARRAY_DISK = 2 /* a disk holding array segments: member or spare pages */
};

/* SataEntry.Page0Kind and Page1Kind: what one page (segment area) of a disk holds. */
enum {
    VOLKIT_PAGE_UNUSED = 0,      /* nothing */
    VOLKIT_PAGE_MEMBER = 2,      /* a member of the array at the page's RaidIndex */
    VOLKIT_PAGE_SPARE = 3,       /* a spare of the array the page's RaidName and RaidSerial name */
    VOLKIT_PAGE_NOT_ATTACHED = 4 /* in use, but the disk counts as attached to no array */
};

/* RaidEntry.RaidState */
enum {
    VOLKIT_RAID_NONE = 0,       /* no array on the RAID port */
    VOLKIT_RAID_PRESENT = 1,    /* an array is there */
    VOLKIT_RAID_RELEASED = 0x81 /* the array is let go: it lists no member any more */
};

/* RaidEntry.RaidStatus */
enum {
    VOLKIT_STATUS_BROKEN = 0,
    VOLKIT_STATUS_DEGRADED = 1,
    VOLKIT_STATUS_REBUILDING = 2,
    VOLKIT_STATUS_NORMAL = 3,
    VOLKIT_STATUS_EXPANSION = 4,
    VOLKIT_STATUS_REBUILDING2 = 5 /* rebuilding, reported with flag bits 0x80 and 0x20 set */
};

/* RaidLevel of CreateRaidVol and RaidEntry. A RAID 10 is requested as
 * VOLKIT_LEVEL_RAID10 and reads back as a RAID 1 of four members. */
enum {
    VOLKIT_LEVEL_RAID0 = 0,
    VOLKIT_LEVEL_RAID1 = 1,
    VOLKIT_LEVEL_JBOD = 2,
    VOLKIT_LEVEL_RAID3 = 3,
    VOLKIT_LEVEL_CLONE = 4,
    VOLKIT_LEVEL_RAID5 = 5,
    VOLKIT_LEVEL_RAID10 = 6
};

/* RaidEntry.RebuildTarget when the array rebuilds onto no member. */
enum { VOLKIT_REBUILD_TARGET_NONE = 15 };

/* NotifyEvent.Code, and byte 0 of the notify argument of _ControllerEvent_
 * (byte 1 is SataErrorBits). */
enum {
    VOLKIT_NOTIFY_NONE = 0,         /* nothing pending */
    VOLKIT_NOTIFY_RAID_UPDATED = 1, /* an array's state moved on; no port changed */
    VOLKIT_NOTIFY_SATA_ERROR = 2,   /* SATA errors only, on the ports of SataErrorBits */
    VOLKIT_NOTIFY_BUTTON = 3,       /* the enclosure's button was pressed */
    VOLKIT_NOTIFY_PORT_CHANGED = 4, /* a SATA or RAID port changed */
    VOLKIT_NOTIFY_CHANGED_ERROR = 5 /* a port changed, and SATA errors came with it */
};

/* EventInfo.EventType, as _ControllerEvent_ reports what changed. "Member"
 * is a disk of an array of more than one member; "page bits" in RaidID are
 * bit 0 for page 0 and bit 1 for page 1. Unless said otherwise RaidID is the
 * array's index now and DiskID the SATA port. */
enum {
    /* A member came in; its array is normal. */
    VOLKIT_EVENT_MEMBER_IN_NORMAL = 3,
    /* An array that was rebuilding is normal; no DiskID. */
    VOLKIT_EVENT_REBUILD_DONE = 4,
    /* A member came in; its array is broken (or expanding). */
    VOLKIT_EVENT_MEMBER_IN_BROKEN = 5,
    /* A member was pulled; its array is broken. */
    VOLKIT_EVENT_MEMBER_OUT_BROKEN = 6,
    /* A member was pulled while its array was rebuilding; it is broken. */
    VOLKIT_EVENT_MEMBER_OUT_REBUILD_BROKEN = 7,
    /* A member, or a free spare the array took, came in; the array is degraded. */
    VOLKIT_EVENT_MEMBER_IN_DEGRADED = 8,
    /* A member was pulled; its array is degraded. */
    VOLKIT_EVENT_MEMBER_OUT_DEGRADED = 9,
    /* A member was pulled while its array was rebuilding; it is degraded. */
    VOLKIT_EVENT_MEMBER_OUT_REBUILD_DEGRADED = 10,
    /* A member, or a spare the array took, came in; the array rebuilds. */
    VOLKIT_EVENT_MEMBER_IN_REBUILDING = 11,
    /* A member was pulled; its array now rebuilds onto another disk. */
    VOLKIT_EVENT_MEMBER_OUT_REBUILDING = 12,
    /* The array still rebuilds onto the same member; DiskID is its port. */
    VOLKIT_EVENT_REBUILD_GOES_ON = 13,
    /* A member came in; its array is in VOLKIT_STATUS_REBUILDING2. */
    VOLKIT_EVENT_MEMBER_IN_REBUILDING2 = 14,
    /* The array's RebuildPriority changed; no DiskID. */
    VOLKIT_EVENT_REBUILD_PRIORITY_CHANGED = 15,
    /* The array's StandbyTimer changed; no DiskID. */
    VOLKIT_EVENT_STANDBY_TIMER_CHANGED = 16,
    /* The array's Password changed; no DiskID. */
    VOLKIT_EVENT_PASSWORD_CHANGED = 17,
    /* A free disk, a spare or the disk of a one-member array came in; no RaidID. */
    VOLKIT_EVENT_DISK_IN = 18,
    /* Such a disk was pulled; RaidID only for a one-member array. */
    VOLKIT_EVENT_DISK_OUT = 19,
    /* The controller reported a SATA error on the port; no RaidID. */
    VOLKIT_EVENT_SATA_ERROR = 20,
    /* A page of a disk that holds array pages joined an array; RaidID page bits. */
    VOLKIT_EVENT_PAGE_JOINED = 21,
    /* A free disk now holds array pages; RaidID page bits. */
    VOLKIT_EVENT_DISK_JOINED = 22,
    /* Pages of the disk left their arrays; RaidID page bits. */
    VOLKIT_EVENT_PAGES_LEFT = 23,
    /* The disk became a spare of the array RaidID. */
    VOLKIT_EVENT_SPARE_ADDED = 24,
    /* The disk's spare page was deleted; RaidID page bits. */
    VOLKIT_EVENT_SPARE_REMOVED = 25
};

#if defined(_MSC_VER)
/* Compilers without the packed attribute lay the records out byte by byte
 * here; the size and offset checks below hold them to it. */
#pragma pack(push, 1)
#endif

/* One member of an array: the disk page holding its segment. */
typedef struct VOLKIT_PACKED MemberEntry {
    uint8_t MemberAttrA;
    uint8_t MemberAttrB;
    uint8_t SataPage; /* 0 or 1 */
    uint8_t SataPort; /* 0-4 */
    uint32_t SegBase;
    uint32_t SegSize;
} MemberEntry;

/* One SATA port and the disk on it. */
typedef struct VOLKIT_PACKED SataEntry {
    char ModelName[41];
    char SerialNum[21];
    char FirmwareRev[9];
    uint8_t DiskBit;
    uint8_t DiskAttrA;
    uint32_t DiskSize; /* units of 32 MiB */
    uint16_t DiskAttrB;
    uint8_t PortState; /* VOLKIT_PORT_* */
    uint8_t DiskAttrC;
    uint8_t Page0Kind; /* VOLKIT_PAGE_*, as Page1Kind */
    uint8_t Page0RaidIndex;
    uint8_t Page0MemberIndex;
    uint8_t Page1Kind;
    uint8_t Page1RaidIndex;
    uint8_t Page1MemberIndex;
    char Page0RaidName[41];
    char Page0RaidSerial[21];
    char Page1RaidName[41];
    char Page1RaidSerial[21];
    uint32_t Page0Extent[2];
    uint32_t Page1Extent[2];
    uint8_t Page0Used;
    uint8_t Page1Used;
    uint16_t DiskFlags;
} SataEntry;

/* One RAID port and the array on it. */
typedef struct VOLKIT_PACKED RaidEntry {
    char ModelName[41];
    char SerialNum[21];
    uint8_t RaidBit;
    uint8_t RaidAttrA;
    uint32_t Capacity; /* units of 32 MiB */
    uint16_t RaidAttrB;
    uint8_t RaidState; /* VOLKIT_RAID_* */
    uint8_t RaidAttrC;
    uint8_t RaidStatus; /* VOLKIT_STATUS_* */
    uint8_t RaidLevel;  /* VOLKIT_LEVEL_* but RAID10 */
    uint8_t Password[8];
    uint8_t RaidAttrD;
    uint8_t RebuildTarget; /* member index, or VOLKIT_REBUILD_TARGET_NONE */
    uint32_t RebuildProgress;
    uint16_t RaidAttrF;
    uint8_t RebuildPriority; /* 1-5, 0 none */
    uint16_t StandbyTimer;
    uint8_t MemberCount;
    MemberEntry Member[5];
    uint8_t RaidMark;
    uint8_t RaidAttrG;
} RaidEntry;

/* One controller. InitAllController returns 8 of these by controller index;
 * an index without a controller is all zero. */
typedef struct VOLKIT_PACKED CtrlInfo {
    uint16_t ChipId; /* 10-17 once assigned */
    uint8_t SlotMark;
    uint8_t ChipSignature[8];
    char DrivePath[128];
    uint32_t SerialNumber;
    SataEntry Sata[5];
    RaidEntry Raid[5];
    uint8_t BlankMark;
} CtrlInfo;

typedef struct VOLKIT_PACKED HwMonitorInfo {
    uint8_t MonitorValid;
    uint8_t MonitorCaps;
    uint8_t Temperature;
    uint8_t VoltageAlarm; /* bits 1-3: Voltage1-3 out of limits */
    uint32_t MonitorKind; /* 14 when valid */
    uint8_t Reserved;
    uint32_t Voltage1;
    uint32_t Voltage2;
    uint32_t Voltage3;
    uint32_t FanSpeed;
} HwMonitorInfo;

typedef struct VOLKIT_PACKED NotifyEvent {
    uint8_t Code;          /* VOLKIT_NOTIFY_* */
    uint8_t SataErrorBits; /* bit p: SATA port p */
} NotifyEvent;

/* A planned or existing array as ConfigRaid and CalculateRaidSize take it. */
typedef struct VOLKIT_PACKED CreateRaidVol {
    uint8_t RaidLevel; /* VOLKIT_LEVEL_* */
    uint8_t ArrayOption;
    uint32_t Capacity;
    uint16_t OptionValue;
    char VolumeName[32];
    uint8_t MemberCount;
    uint8_t MemberRole[5]; /* 2 marks the spare */
    uint8_t SataPort[5];
    uint32_t SegSize[5];
    uint8_t SataPage[5];
    uint32_t SegBase[5];
    uint8_t ArrayTag[8];
} CreateRaidVol;

typedef struct VOLKIT_PACKED SpareDiskEntry {
    uint8_t ArrayOption;
    uint8_t SataPage;
    uint8_t SataPort;
    uint32_t SegBase;
    uint32_t SegSize;
} SpareDiskEntry;

typedef struct VOLKIT_PACKED EventInfo {
    uint32_t EventType; /* VOLKIT_EVENT_* */
    uint8_t Controller;
    uint8_t RaidID;
    uint8_t DiskID;
} EventInfo;

typedef struct VOLKIT_PACKED FirmwareInfo {
    uint16_t FirmwareVersion;
    uint8_t FlashMode; /* 1 one bank, 2 two banks */
    uint8_t ChipVersion;
    uint32_t FeatureFlags;
    uint32_t Reserved;
    char IdString0[32];
    char IdString1[32];
    uint16_t FirmwareDateCode;
} FirmwareInfo;

typedef struct VOLKIT_PACKED SmartAttribute {
    uint8_t Id; /* 0: empty slot */
    uint16_t Flags;
    uint8_t Current;
    uint8_t Worst;
    uint8_t Threshold;
    uint8_t Raw[6];
} SmartAttribute;

typedef struct VOLKIT_PACKED AesKeyInfo {
    uint8_t Valid;
    uint8_t KeyMode; /* 1 or 2 */
    uint8_t VendorMatch;
    uint8_t Key[32];
} AesKeyInfo;

#if defined(_MSC_VER)
#pragma pack(pop)
#endif

#ifdef __cplusplus
#define VOLKIT_STATIC_ASSERT static_assert
#else
#define VOLKIT_STATIC_ASSERT _Static_assert
#endif
#define VOLKIT_CHECK_OFFSET(type, field, off) \
    VOLKIT_STATIC_ASSERT(offsetof(type, field) == (off), #type "." #field " offset")
#define VOLKIT_CHECK_SIZE(type, size) VOLKIT_STATIC_ASSERT(sizeof(type) == (size), #type " size")

VOLKIT_CHECK_SIZE(MemberEntry, 12);
VOLKIT_CHECK_OFFSET(MemberEntry, MemberAttrB, 1);
VOLKIT_CHECK_OFFSET(MemberEntry, SataPage, 2);
VOLKIT_CHECK_OFFSET(MemberEntry, SataPort, 3);
VOLKIT_CHECK_OFFSET(MemberEntry, SegBase, 4);
VOLKIT_CHECK_OFFSET(MemberEntry, SegSize, 8);

VOLKIT_CHECK_SIZE(SataEntry, 231);
VOLKIT_CHECK_OFFSET(SataEntry, SerialNum, 41);
VOLKIT_CHECK_OFFSET(SataEntry, FirmwareRev, 62);
VOLKIT_CHECK_OFFSET(SataEntry, DiskBit, 71);
VOLKIT_CHECK_OFFSET(SataEntry, DiskAttrA, 72);
VOLKIT_CHECK_OFFSET(SataEntry, DiskSize, 73);
VOLKIT_CHECK_OFFSET(SataEntry, DiskAttrB, 77);
VOLKIT_CHECK_OFFSET(SataEntry, PortState, 79);
VOLKIT_CHECK_OFFSET(SataEntry, DiskAttrC, 80);
VOLKIT_CHECK_OFFSET(SataEntry, Page0Kind, 81);
VOLKIT_CHECK_OFFSET(SataEntry, Page0RaidIndex, 82);
VOLKIT_CHECK_OFFSET(SataEntry, Page0MemberIndex, 83);
VOLKIT_CHECK_OFFSET(SataEntry, Page1Kind, 84);
VOLKIT_CHECK_OFFSET(SataEntry, Page1RaidIndex, 85);
VOLKIT_CHECK_OFFSET(SataEntry, Page1MemberIndex, 86);
VOLKIT_CHECK_OFFSET(SataEntry, Page0RaidName, 87);
VOLKIT_CHECK_OFFSET(SataEntry, Page0RaidSerial, 128);
VOLKIT_CHECK_OFFSET(SataEntry, Page1RaidName, 149);
VOLKIT_CHECK_OFFSET(SataEntry, Page1RaidSerial, 190);
VOLKIT_CHECK_OFFSET(SataEntry, Page0Extent, 211);
VOLKIT_CHECK_OFFSET(SataEntry, Page1Extent, 219);
VOLKIT_CHECK_OFFSET(SataEntry, Page0Used, 227);
VOLKIT_CHECK_OFFSET(SataEntry, Page1Used, 228);
VOLKIT_CHECK_OFFSET(SataEntry, DiskFlags, 229);

VOLKIT_CHECK_SIZE(RaidEntry, 156);
VOLKIT_CHECK_OFFSET(RaidEntry, SerialNum, 41);
VOLKIT_CHECK_OFFSET(RaidEntry, RaidBit, 62);
VOLKIT_CHECK_OFFSET(RaidEntry, RaidAttrA, 63);
VOLKIT_CHECK_OFFSET(RaidEntry, Capacity, 64);
VOLKIT_CHECK_OFFSET(RaidEntry, RaidAttrB, 68);
VOLKIT_CHECK_OFFSET(RaidEntry, RaidState, 70);
VOLKIT_CHECK_OFFSET(RaidEntry, RaidAttrC, 71);
VOLKIT_CHECK_OFFSET(RaidEntry, RaidStatus, 72);
VOLKIT_CHECK_OFFSET(RaidEntry, RaidLevel, 73);
VOLKIT_CHECK_OFFSET(RaidEntry, Password, 74);
VOLKIT_CHECK_OFFSET(RaidEntry, RaidAttrD, 82);
VOLKIT_CHECK_OFFSET(RaidEntry, RebuildTarget, 83);
VOLKIT_CHECK_OFFSET(RaidEntry, RebuildProgress, 84);
VOLKIT_CHECK_OFFSET(RaidEntry, RaidAttrF, 88);
VOLKIT_CHECK_OFFSET(RaidEntry, RebuildPriority, 90);
VOLKIT_CHECK_OFFSET(RaidEntry, StandbyTimer, 91);
VOLKIT_CHECK_OFFSET(RaidEntry, MemberCount, 93);
VOLKIT_CHECK_OFFSET(RaidEntry, Member, 94);
VOLKIT_CHECK_OFFSET(RaidEntry, RaidMark, 154);
VOLKIT_CHECK_OFFSET(RaidEntry, RaidAttrG, 155);

VOLKIT_CHECK_SIZE(CtrlInfo, 2079);
VOLKIT_CHECK_OFFSET(CtrlInfo, SlotMark, 2);
VOLKIT_CHECK_OFFSET(CtrlInfo, ChipSignature, 3);
VOLKIT_CHECK_OFFSET(CtrlInfo, DrivePath, 11);
VOLKIT_CHECK_OFFSET(CtrlInfo, SerialNumber, 139);
VOLKIT_CHECK_OFFSET(CtrlInfo, Sata, 143);
VOLKIT_CHECK_OFFSET(CtrlInfo, Sata[4], 1067);
VOLKIT_CHECK_OFFSET(CtrlInfo, Raid, 1298);
VOLKIT_CHECK_OFFSET(CtrlInfo, Raid[4], 1922);
VOLKIT_CHECK_OFFSET(CtrlInfo, BlankMark, 2078);

VOLKIT_CHECK_SIZE(HwMonitorInfo, 25);
VOLKIT_CHECK_OFFSET(HwMonitorInfo, MonitorCaps, 1);
VOLKIT_CHECK_OFFSET(HwMonitorInfo, Temperature, 2);
VOLKIT_CHECK_OFFSET(HwMonitorInfo, VoltageAlarm, 3);
VOLKIT_CHECK_OFFSET(HwMonitorInfo, MonitorKind, 4);
VOLKIT_CHECK_OFFSET(HwMonitorInfo, Voltage1, 9);
VOLKIT_CHECK_OFFSET(HwMonitorInfo, Voltage2, 13);
VOLKIT_CHECK_OFFSET(HwMonitorInfo, Voltage3, 17);
VOLKIT_CHECK_OFFSET(HwMonitorInfo, FanSpeed, 21);

VOLKIT_CHECK_SIZE(NotifyEvent, 2);
VOLKIT_CHECK_OFFSET(NotifyEvent, SataErrorBits, 1);

VOLKIT_CHECK_SIZE(CreateRaidVol, 104);
VOLKIT_CHECK_OFFSET(CreateRaidVol, ArrayOption, 1);
VOLKIT_CHECK_OFFSET(CreateRaidVol, Capacity, 2);
VOLKIT_CHECK_OFFSET(CreateRaidVol, OptionValue, 6);
VOLKIT_CHECK_OFFSET(CreateRaidVol, VolumeName, 8);
VOLKIT_CHECK_OFFSET(CreateRaidVol, MemberCount, 40);
VOLKIT_CHECK_OFFSET(CreateRaidVol, MemberRole, 41);
VOLKIT_CHECK_OFFSET(CreateRaidVol, SataPort, 46);
VOLKIT_CHECK_OFFSET(CreateRaidVol, SegSize, 51);
VOLKIT_CHECK_OFFSET(CreateRaidVol, SataPage, 71);
VOLKIT_CHECK_OFFSET(CreateRaidVol, SegBase, 76);
VOLKIT_CHECK_OFFSET(CreateRaidVol, ArrayTag, 96);

VOLKIT_CHECK_SIZE(SpareDiskEntry, 11);
VOLKIT_CHECK_OFFSET(SpareDiskEntry, SataPage, 1);
VOLKIT_CHECK_OFFSET(SpareDiskEntry, SataPort, 2);
VOLKIT_CHECK_OFFSET(SpareDiskEntry, SegBase, 3);
VOLKIT_CHECK_OFFSET(SpareDiskEntry, SegSize, 7);

VOLKIT_CHECK_SIZE(EventInfo, 7);
VOLKIT_CHECK_OFFSET(EventInfo, Controller, 4);
VOLKIT_CHECK_OFFSET(EventInfo, RaidID, 5);
VOLKIT_CHECK_OFFSET(EventInfo, DiskID, 6);

VOLKIT_CHECK_SIZE(FirmwareInfo, 78);
VOLKIT_CHECK_OFFSET(FirmwareInfo, FlashMode, 2);
VOLKIT_CHECK_OFFSET(FirmwareInfo, ChipVersion, 3);
VOLKIT_CHECK_OFFSET(FirmwareInfo, FeatureFlags, 4);
VOLKIT_CHECK_OFFSET(FirmwareInfo, Reserved, 8);
VOLKIT_CHECK_OFFSET(FirmwareInfo, IdString0, 12);
VOLKIT_CHECK_OFFSET(FirmwareInfo, IdString1, 44);
VOLKIT_CHECK_OFFSET(FirmwareInfo, FirmwareDateCode, 76);

VOLKIT_CHECK_SIZE(SmartAttribute, 12);
VOLKIT_CHECK_OFFSET(SmartAttribute, Flags, 1);
VOLKIT_CHECK_OFFSET(SmartAttribute, Current, 3);
VOLKIT_CHECK_OFFSET(SmartAttribute, Worst, 4);
VOLKIT_CHECK_OFFSET(SmartAttribute, Threshold, 5);
VOLKIT_CHECK_OFFSET(SmartAttribute, Raw, 6);

VOLKIT_CHECK_SIZE(AesKeyInfo, 35);
VOLKIT_CHECK_OFFSET(AesKeyInfo, KeyMode, 1);
VOLKIT_CHECK_OFFSET(AesKeyInfo, VendorMatch, 2);
VOLKIT_CHECK_OFFSET(AesKeyInfo, Key, 3);

/* The exported operations, ordinals 1-32. Callers that bind at run time look
 * them up by these symbols. */
VOLKIT_API uint8_t _InitAllController_(CtrlInfo *table8);
VOLKIT_API int _GetControllerInfo_(uint8_t ctrlIndex, CtrlInfo *info);
VOLKIT_API int _GetSataPortInfo_(uint8_t ctrlIndex, uint8_t sataPort, SataEntry *entry);
VOLKIT_API int _GetRaidPortInfo_(uint8_t ctrlIndex, uint8_t raidPort, RaidEntry *entry);
VOLKIT_API uint8_t _GetAvailableDisks_(const CtrlInfo *info, uint8_t *ports5);
VOLKIT_API uint8_t _GetAvailableRaids_(const CtrlInfo *info, uint8_t *ports5);
VOLKIT_API uint8_t _GetAvailableFreeDisks_(const CtrlInfo *info, uint8_t flags, uint8_t *result30);
VOLKIT_API int _GetFirmwareInfo_(uint8_t ctrlIndex, FirmwareInfo *info);
VOLKIT_API int _ConfigRaid_(uint8_t ctrlIndex, uint8_t count, CreateRaidVol *list,
                            uint8_t secondCount, CreateRaidVol *secondList, uint8_t mode);
VOLKIT_API uint32_t _CalculateRaidSize_(const CreateRaidVol *request);
VOLKIT_API int _GetDiskSmartInfo_(uint8_t ctrlIndex, uint8_t sataPort, SmartAttribute *attrs30);
VOLKIT_API uint32_t _GetRaidRebuildingPercentage_(uint8_t ctrlIndex, uint8_t raidPort);
VOLKIT_API int _FirmwareUpdate_(uint8_t ctrlIndex, uint8_t mode, uint32_t length, uint8_t *image);
VOLKIT_API int _FirmwareUpdatePercentage_(uint8_t ctrlIndex);
VOLKIT_API int _GetNotificationFlag_(uint8_t ctrlIndex, NotifyEvent *event, HwMonitorInfo *monitor);
VOLKIT_API uint8_t _ControllerEvent_(uint8_t ctrlIndex, CtrlInfo *previous, const uint8_t *notify,
                                     EventInfo *events8, uint8_t *eventCount);
VOLKIT_API int _SetSpareDisk_(uint8_t ctrlIndex, uint8_t count, const SpareDiskEntry *list,
                              uint8_t groupId, uint8_t mode);
VOLKIT_API uint32_t _SetVendorID_(uint32_t vendorId);
VOLKIT_API int _ModifyRaidModelName_(uint8_t ctrlIndex, uint8_t raidPort, const uint8_t *buffer);
VOLKIT_API int _ModifyRaidPassword_(uint8_t ctrlIndex, uint8_t raidPort, const uint8_t *password8);
VOLKIT_API int _GetHwMonitorInfo_(uint8_t ctrlIndex, HwMonitorInfo *monitor);
VOLKIT_API int _SetNotifyFlag_(int32_t value);
VOLKIT_API int _RebootSystem_(void);
VOLKIT_API int _SetAlarmMute_(uint8_t ctrlIndex);
VOLKIT_API int _IdentifyDisk_(int32_t mode, uint8_t ctrlIndex, const uint8_t *ports, uint8_t count);
VOLKIT_API int _SetRebuildPriority_(uint8_t ctrlIndex, uint8_t raidPort, uint8_t level);
VOLKIT_API int _SetStandbyTimer_(uint8_t ctrlIndex, uint8_t raidPort, uint16_t timer);
/* 1 when the package image was built for the firmware info describes (its
 * identity text, bytes 96-127 of the image, equals info->IdString0), else 0.
 * The call carries no length: image must point to at least 128 readable
 * bytes. Only a null info or image is refused. */
VOLKIT_API int _IsFirmwareInfoMatched_(const FirmwareInfo *info, const uint8_t *image);
VOLKIT_API int _ReadAESKeyInfo_(uint8_t ctrlIndex, AesKeyInfo *key);
VOLKIT_API int _WriteAESKeyInfo_(uint8_t ctrlIndex, const AesKeyInfo *key);
VOLKIT_API uint8_t _ControllerSerialNum2Id_(uint8_t serial, uint8_t *ctrlIndex);
VOLKIT_API void _ShowControllerIndex_(void);

#ifdef __cplusplus
}
#endif

#endif /* VOLKIT_H */
