/* A stand-in for the controller library with trivial bodies: each function
 * that returns a number returns its slot, so tests can see that every slot
 * was bound to the right symbol. Built once with every export and once
 * without _ShowControllerIndex_. */
#include <pthread.h>
#include <string.h>
#include <volkit.h>

/* Number of _InitAllController_ calls so far; exported so tests can read it, and changed only
   under fake_mutex. */
VOLKIT_API int fake_init_calls;
/* Thread of the latest _InitAllController_ call. */
VOLKIT_API pthread_t fake_init_thread;
/* Thread of the first _InitAllController_ call, set only when the counter goes from 0 to 1, so a
   test can compare it with the latest caller. */
VOLKIT_API pthread_t fake_first_init_thread;
/* Guards the counter and both thread fields together, so concurrent init calls keep the count and
   the thread pair consistent. */
static pthread_mutex_t fake_mutex = PTHREAD_MUTEX_INITIALIZER;

/* The caller must pass an array of at least VOLKIT_MAX_CONTROLLERS entries, all of which are
   zeroed. The call is then recorded, and the function returns 0 rather than a slot number. */
uint8_t _InitAllController_(CtrlInfo *t) {
    /* Runs outside the lock because it touches only the caller's buffer. */
    memset(t, 0, sizeof(CtrlInfo) * VOLKIT_MAX_CONTROLLERS);
    pthread_mutex_lock(&fake_mutex);
    /* Pre-increment: the very first call makes the counter 1 and is the only one that sets the
       first-thread field. */
    if (++fake_init_calls == 1) fake_first_init_thread = pthread_self();
    fake_init_thread = pthread_self();
    pthread_mutex_unlock(&fake_mutex);
    return 0;
}
/* Parameters are cast to void only to silence unused-argument warnings. The return values rise by
   one per function, from 1 here to 30 at _ControllerSerialNum2Id_, so a wrong value names the
   function a slot was really bound to. */
int _GetControllerInfo_(uint8_t c, CtrlInfo *i) { (void)c; (void)i; return 1; }
int _GetSataPortInfo_(uint8_t c, uint8_t p, SataEntry *e) { (void)c; (void)p; (void)e; return 2; }
int _GetRaidPortInfo_(uint8_t c, uint8_t p, RaidEntry *e) { (void)c; (void)p; (void)e; return 3; }
uint8_t _GetAvailableDisks_(const CtrlInfo *i, uint8_t *p) { (void)i; (void)p; return 4; }
uint8_t _GetAvailableRaids_(const CtrlInfo *i, uint8_t *p) { (void)i; (void)p; return 5; }
uint8_t _GetAvailableFreeDisks_(const CtrlInfo *i, uint8_t f, uint8_t *r) { (void)i; (void)f; (void)r; return 6; }
int _GetFirmwareInfo_(uint8_t c, FirmwareInfo *i) { (void)c; (void)i; return 7; }
int _ConfigRaid_(uint8_t c, uint8_t n, CreateRaidVol *l, uint8_t n2, CreateRaidVol *l2, uint8_t m) {
    (void)c; (void)n; (void)l; (void)n2; (void)l2; (void)m; return 8;
}
uint32_t _CalculateRaidSize_(const CreateRaidVol *r) { (void)r; return 9; }
int _GetDiskSmartInfo_(uint8_t c, uint8_t p, SmartAttribute *a) { (void)c; (void)p; (void)a; return 10; }
uint32_t _GetRaidRebuildingPercentage_(uint8_t c, uint8_t p) { (void)c; (void)p; return 11; }
int _FirmwareUpdate_(uint8_t c, uint8_t m, uint32_t n, uint8_t *i) { (void)c; (void)m; (void)n; (void)i; return 12; }
int _FirmwareUpdatePercentage_(uint8_t c) { (void)c; return 13; }
int _GetNotificationFlag_(uint8_t c, NotifyEvent *e, HwMonitorInfo *m) { (void)c; (void)e; (void)m; return 14; }
uint8_t _ControllerEvent_(uint8_t c, CtrlInfo *p, const uint8_t *n, EventInfo *e, uint8_t *k) {
    (void)c; (void)p; (void)n; (void)e; (void)k; return 15;
}
int _SetSpareDisk_(uint8_t c, uint8_t n, const SpareDiskEntry *l, uint8_t g, uint8_t m) {
    (void)c; (void)n; (void)l; (void)g; (void)m; return 16;
}
uint32_t _SetVendorID_(uint32_t v) { (void)v; return 17; }
int _ModifyRaidModelName_(uint8_t c, uint8_t p, const uint8_t *b) { (void)c; (void)p; (void)b; return 18; }
int _ModifyRaidPassword_(uint8_t c, uint8_t p, const uint8_t *w) { (void)c; (void)p; (void)w; return 19; }
int _GetHwMonitorInfo_(uint8_t c, HwMonitorInfo *m) { (void)c; (void)m; return 20; }
int _SetNotifyFlag_(int32_t v) { (void)v; return 21; }
int _RebootSystem_(void) { return 22; }
int _SetAlarmMute_(uint8_t c) { (void)c; return 23; }
int _IdentifyDisk_(int32_t m, uint8_t c, const uint8_t *p, uint8_t n) { (void)m; (void)c; (void)p; (void)n; return 24; }
int _SetRebuildPriority_(uint8_t c, uint8_t p, uint8_t l) { (void)c; (void)p; (void)l; return 25; }
int _SetStandbyTimer_(uint8_t c, uint8_t p, uint16_t t) { (void)c; (void)p; (void)t; return 26; }
int _IsFirmwareInfoMatched_(const FirmwareInfo *i, const uint8_t *m) { (void)i; (void)m; return 27; }
int _ReadAESKeyInfo_(uint8_t c, AesKeyInfo *k) { (void)c; (void)k; return 28; }
int _WriteAESKeyInfo_(uint8_t c, const AesKeyInfo *k) { (void)c; (void)k; return 29; }
uint8_t _ControllerSerialNum2Id_(uint8_t s, uint8_t *c) { (void)s; (void)c; return 30; }
#ifndef FAKE_WITHOUT_SHOW_CONTROLLER_INDEX
/* Left out when FAKE_WITHOUT_SHOW_CONTROLLER_INDEX is defined, so the same source also gives a
   library lacking exactly this export. */
void _ShowControllerIndex_(void) {}
#endif
