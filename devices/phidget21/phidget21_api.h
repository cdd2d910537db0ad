// The part of the vendor's older Phidget21 C library (libphidget21.so.0) the station uses,
// declared here from the vendor's public API manual and resolved with dlopen at run time. It
// still drives boards the newer library no longer lists, the TextLED among them, and its device
// calls are the station's device operations one for one.
//
// Every call returns 0 (EPHIDGET_OK) or an error code; handlers run on the library's threads and
// return 0.
#pragma once

#include "devices/shared_library.h"

#include <string>

namespace devices::phidget21 {

extern "C" {
struct _CPhidget;
struct _CPhidgetManager;
using CPhidgetHandle = _CPhidget*;
using CPhidgetManagerHandle = _CPhidgetManager*;

using DeviceHandler = int (*)(CPhidgetHandle device, void* userPtr);
using DeviceErrorHandler = int (*)(CPhidgetHandle device, void* userPtr, int errorCode, const char* errorString);
using ManagerErrorHandler = int (*)(CPhidgetManagerHandle manager, void* userPtr, int errorCode,
                                    const char* errorString);
}

inline constexpr const char* kLibraryFile = "libphidget21.so.0";
inline constexpr int kOk = 0;
inline constexpr int kNotAttached = 5;  // EPHIDGET_NOTATTACHED

struct Api {
    int (*getErrorDescription)(int code, const char** text) = nullptr;

    int (*managerCreate)(CPhidgetManagerHandle*) = nullptr;
    int (*managerSetOnAttach)(CPhidgetManagerHandle, DeviceHandler, void*) = nullptr;
    int (*managerSetOnDetach)(CPhidgetManagerHandle, DeviceHandler, void*) = nullptr;
    int (*managerSetOnError)(CPhidgetManagerHandle, ManagerErrorHandler, void*) = nullptr;
    int (*managerOpen)(CPhidgetManagerHandle) = nullptr;
    int (*managerClose)(CPhidgetManagerHandle) = nullptr;
    int (*managerDelete)(CPhidgetManagerHandle) = nullptr;

    int (*getDeviceType)(CPhidgetHandle, const char**) = nullptr;
    int (*getSerialNumber)(CPhidgetHandle, int*) = nullptr;
    int (*getDeviceVersion)(CPhidgetHandle, int*) = nullptr;
    int (*setOnAttach)(CPhidgetHandle, DeviceHandler, void*) = nullptr;
    int (*setOnDetach)(CPhidgetHandle, DeviceHandler, void*) = nullptr;
    int (*setOnError)(CPhidgetHandle, DeviceErrorHandler, void*) = nullptr;
    int (*open)(CPhidgetHandle, int serial) = nullptr;
    int (*close)(CPhidgetHandle) = nullptr;
    int (*destroy)(CPhidgetHandle) = nullptr;  // CPhidget_delete

    // The classes' create calls take a pointer to their own handle type, a CPhidgetHandle for
    // the common calls.
    int (*ledCreate)(CPhidgetHandle*) = nullptr;
    int (*ledGetCount)(CPhidgetHandle, int*) = nullptr;
    int (*ledSetDiscrete)(CPhidgetHandle, int index, int brightness) = nullptr;
    int (*kitCreate)(CPhidgetHandle*) = nullptr;
    int (*kitGetOutputCount)(CPhidgetHandle, int*) = nullptr;
    int (*kitSetOutputState)(CPhidgetHandle, int index, int state) = nullptr;
    int (*lcdCreate)(CPhidgetHandle*) = nullptr;
    int (*lcdGetRowCount)(CPhidgetHandle, int*) = nullptr;
    int (*lcdGetColumnCount)(CPhidgetHandle, int*) = nullptr;
    int (*lcdSetDisplayString)(CPhidgetHandle, int row, char* text) = nullptr;
    int (*lcdSetBrightness)(CPhidgetHandle, int) = nullptr;
    int (*lcdSetBacklight)(CPhidgetHandle, int) = nullptr;
    int (*lcdSetCursorOn)(CPhidgetHandle, int) = nullptr;
    int (*textLedCreate)(CPhidgetHandle*) = nullptr;
    int (*textLedGetRowCount)(CPhidgetHandle, int*) = nullptr;
    int (*textLedGetColumnCount)(CPhidgetHandle, int*) = nullptr;
    int (*textLedSetDisplayString)(CPhidgetHandle, int row, char* text) = nullptr;
    int (*textLedSetBrightness)(CPhidgetHandle, int) = nullptr;
    int (*servoCreate)(CPhidgetHandle*) = nullptr;
    int (*servoGetMotorCount)(CPhidgetHandle, int*) = nullptr;
    int (*servoSetPosition)(CPhidgetHandle, int index, double position) = nullptr;
    int (*servoSetEngaged)(CPhidgetHandle, int index, int state) = nullptr;

    // The library's text for `code`, or "error N" when it has none.
    std::string describe(int code) const;
};

using Loaded = LoadedLibrary<Api>;
// `file` empty: kLibraryFile, found the way the system finds libraries.
Loaded loadLibrary(const std::string& file = {});

}  // namespace devices::phidget21
