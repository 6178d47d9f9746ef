/* NorvashSDK: flat interface to the touch frame (device information, hotkey
 * zones and their reports, calibration adjustment and mode, pen box).
 *
 * Included by the library itself and by every host that loads it. The
 * records keep their byte layout at this boundary; the asserts below pin it.
 * Every export returns 0 on success or a device result code (37 busy,
 * 38 write failed, 39 no reply, 40 no device, 41 device mutex not acquired,
 * 42 bad identity status); 1 for a refused argument. */
#ifndef NORVASH_SDK_H
#define NORVASH_SDK_H

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <uchar.h>
#endif

/* The callbacks and exports use the stdcall convention on 32-bit Windows;
 * elsewhere there is only one. */
#if defined(_WIN32) && defined(__i386__)
#define NORVASH_STDCALL __attribute__((stdcall))
#else
#define NORVASH_STDCALL
#endif

#if defined(NORVASH_SDK_BUILD)
#define NORVASH_SDK_API __attribute__((visibility("default")))
#else
#define NORVASH_SDK_API
#endif

#ifdef __cplusplus
#define NORVASH_SDK_ASSERT(cond, text) static_assert(cond, text)
extern "C" {
#else
#define NORVASH_SDK_ASSERT(cond, text) _Static_assert(cond, text)
#endif

/* Identity of the frame, filled by DLLGetDeviceInfo. */
typedef struct SdkDeviceInfo {
  int32_t xCount;        /* light channels along X */
  int32_t yCount;        /* light channels along Y */
  int32_t maxPoints;     /* maximum touch points */
  char16_t model[32];    /* model text, NUL-terminated (at most 31 characters) */
  char16_t checksum[8];  /* identification code: four upper-case hex digits */
  int32_t version;       /* firmware version digits read as a decimal number */
} SdkDeviceInfo;

/* One hotkey zone, in light-channel units. */
typedef struct HotKeyInfo {
  uint8_t enabled;   /* 1 active, 0 off */
  uint8_t reserved;  /* never read or written by the library */
  uint16_t x1;
  uint16_t y1;
  uint16_t x2;
  uint16_t y2;
} HotKeyInfo;

/* Point of a hotkey report. */
typedef struct HotKeyPoint {
  uint16_t x;
  uint16_t y;
} HotKeyPoint;

/* Pen-box slots, each the frame's value plus 1. */
typedef struct PenStatus {
  int32_t slot[6];
} PenStatus;

NORVASH_SDK_ASSERT(sizeof(SdkDeviceInfo) == 96, "SdkDeviceInfo is 96 bytes");
NORVASH_SDK_ASSERT(offsetof(SdkDeviceInfo, xCount) == 0, "SdkDeviceInfo.xCount");
NORVASH_SDK_ASSERT(offsetof(SdkDeviceInfo, yCount) == 4, "SdkDeviceInfo.yCount");
NORVASH_SDK_ASSERT(offsetof(SdkDeviceInfo, maxPoints) == 8, "SdkDeviceInfo.maxPoints");
NORVASH_SDK_ASSERT(offsetof(SdkDeviceInfo, model) == 12, "SdkDeviceInfo.model");
NORVASH_SDK_ASSERT(offsetof(SdkDeviceInfo, checksum) == 76, "SdkDeviceInfo.checksum");
NORVASH_SDK_ASSERT(offsetof(SdkDeviceInfo, version) == 92, "SdkDeviceInfo.version");
NORVASH_SDK_ASSERT(sizeof(char16_t) == 2, "UTF-16 code units");
NORVASH_SDK_ASSERT(sizeof(HotKeyInfo) == 10, "HotKeyInfo is 10 bytes");
NORVASH_SDK_ASSERT(offsetof(HotKeyInfo, enabled) == 0, "HotKeyInfo.enabled");
NORVASH_SDK_ASSERT(offsetof(HotKeyInfo, reserved) == 1, "HotKeyInfo.reserved");
NORVASH_SDK_ASSERT(offsetof(HotKeyInfo, x1) == 2, "HotKeyInfo.x1");
NORVASH_SDK_ASSERT(offsetof(HotKeyInfo, y1) == 4, "HotKeyInfo.y1");
NORVASH_SDK_ASSERT(offsetof(HotKeyInfo, x2) == 6, "HotKeyInfo.x2");
NORVASH_SDK_ASSERT(offsetof(HotKeyInfo, y2) == 8, "HotKeyInfo.y2");
NORVASH_SDK_ASSERT(sizeof(HotKeyPoint) == 4, "HotKeyPoint is 4 bytes");
NORVASH_SDK_ASSERT(offsetof(HotKeyPoint, x) == 0, "HotKeyPoint.x");
NORVASH_SDK_ASSERT(offsetof(HotKeyPoint, y) == 2, "HotKeyPoint.y");
NORVASH_SDK_ASSERT(sizeof(PenStatus) == 24, "PenStatus is 24 bytes");
NORVASH_SDK_ASSERT(offsetof(PenStatus, slot) == 0, "PenStatus.slot");

/* Called on the library's reader thread, one at a time. A callback must not
 * call back into the library's device functions: their replies arrive on
 * the thread that is running the callback, and must not unload the library.
 * `point` is valid during the call only. Unloading the library stops the
 * reader: no callback runs once dlclose has returned. */
typedef void(NORVASH_STDCALL* HotKeyCallBack)(int action, int key, HotKeyPoint* point);
typedef void(NORVASH_STDCALL* HotKeyCalPointCallBack)(int state, HotKeyPoint point);
typedef void(NORVASH_STDCALL* PenStatusCallBack)(PenStatus status);

NORVASH_SDK_API int NORVASH_STDCALL DLLGetDeviceInfo(SdkDeviceInfo* info);
NORVASH_SDK_API int NORVASH_STDCALL DLLGetHotKeyInfo(HotKeyInfo* info, int index);
NORVASH_SDK_API int NORVASH_STDCALL DLLSetHotKeyInfo(const HotKeyInfo* info, int index);
NORVASH_SDK_API int NORVASH_STDCALL DLLOpenHotKey(void);
NORVASH_SDK_API int NORVASH_STDCALL DLLCloseHotKey(void);
NORVASH_SDK_API int NORVASH_STDCALL DLLStartHotKeyCal(void);
NORVASH_SDK_API int NORVASH_STDCALL DLLStopHotKeyCal(void);
NORVASH_SDK_API void NORVASH_STDCALL DLLSetHotKeyCallBack(HotKeyCallBack callBack);
NORVASH_SDK_API void NORVASH_STDCALL DLLSetHotKeyCalPointCallBack(HotKeyCalPointCallBack callBack);
NORVASH_SDK_API void NORVASH_STDCALL DLLSetPenStatusCallBack(PenStatusCallBack callBack);
NORVASH_SDK_API int NORVASH_STDCALL DLLGetPenStatus(PenStatus* status);
NORVASH_SDK_API int NORVASH_STDCALL DLLGetCalibrationMode(int* mode);
NORVASH_SDK_API int NORVASH_STDCALL DLLSetCalibrationMode(int mode);
NORVASH_SDK_API int NORVASH_STDCALL DLLResetCalibration(void);
NORVASH_SDK_API int NORVASH_STDCALL DLLDeviceCalibration(int type, int delta);
NORVASH_SDK_API int NORVASH_STDCALL DLLDeviceCalibration9(int type, int delta);
NORVASH_SDK_API int NORVASH_STDCALL DLLSaveCalibration(void);
NORVASH_SDK_API int NORVASH_STDCALL DLLSaveCalibration9(void);
NORVASH_SDK_API int NORVASH_STDCALL DLLStartCalibration(void);
NORVASH_SDK_API int NORVASH_STDCALL DLLEndCalibration(void);

/* Pointer types for hosts that bind the exports by name. */
typedef int(NORVASH_STDCALL* PFN_DLLGetDeviceInfo)(SdkDeviceInfo*);
typedef int(NORVASH_STDCALL* PFN_DLLGetHotKeyInfo)(HotKeyInfo*, int);
typedef int(NORVASH_STDCALL* PFN_DLLSetHotKeyInfo)(const HotKeyInfo*, int);
typedef int(NORVASH_STDCALL* PFN_DLLVoidCommand)(void);  /* Open/Close hotkey, Start/Stop cal, ... */
typedef void(NORVASH_STDCALL* PFN_DLLSetHotKeyCallBack)(HotKeyCallBack);
typedef void(NORVASH_STDCALL* PFN_DLLSetHotKeyCalPointCallBack)(HotKeyCalPointCallBack);
typedef void(NORVASH_STDCALL* PFN_DLLSetPenStatusCallBack)(PenStatusCallBack);
typedef int(NORVASH_STDCALL* PFN_DLLGetPenStatus)(PenStatus*);
typedef int(NORVASH_STDCALL* PFN_DLLGetCalibrationMode)(int*);
typedef int(NORVASH_STDCALL* PFN_DLLSetCalibrationMode)(int);
typedef int(NORVASH_STDCALL* PFN_DLLDeviceCalibration)(int, int);

/* Stub kept for hosts built against the library's first interface. */
NORVASH_SDK_API extern int nNorvashSDK;

#ifdef __cplusplus
}  /* extern "C" */

/* Stubs kept for hosts built against the library's first interface; they do
 * nothing for the device. */
NORVASH_SDK_API int fnNorvashSDK(void);

class NORVASH_SDK_API CNorvashSDK {
 public:
  CNorvashSDK();
  CNorvashSDK& operator=(const CNorvashSDK& other);
};
#endif

#endif /* NORVASH_SDK_H */
