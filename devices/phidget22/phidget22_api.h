// The part of the vendor's Phidget22 C library (libphidget22.so.0) the station uses, declared
// here from the vendor's public API reference and resolved with dlopen at run time, so the suite
// builds and runs where the library is not installed.
//
// Every call returns a PhidgetReturnCode, 0 for success. Handlers run on the library's own
// threads. A channel is opened by device serial number and channel index (and hub port for VINT
// boards), since two similar boards would otherwise give undefined results.
#pragma once

#include "devices/shared_library.h"

#include <cstdint>
#include <string>

namespace devices::phidget22 {

extern "C" {
struct _Phidget;
struct _PhidgetManager;
using PhidgetHandle = _Phidget*;
using PhidgetManagerHandle = _PhidgetManager*;
using ReturnCode = int;  // PhidgetReturnCode

using ManagerAttachHandler = void (*)(PhidgetManagerHandle manager, void* ctx, PhidgetHandle channel);
using ChannelHandler = void (*)(PhidgetHandle channel, void* ctx);
using ErrorHandler = void (*)(PhidgetHandle channel, void* ctx, int code, const char* description);
}

inline constexpr const char* kLibraryFile = "libphidget22.so.0";
inline constexpr ReturnCode kOk = 0;

// Phidget_ChannelClass values the station uses.
inline constexpr int kChannelDigitalOutput = 6;
inline constexpr int kChannelLcd = 11;
inline constexpr int kChannelRcServo = 22;
// Phidget_DeviceClass values that decide the board's kind.
inline constexpr int kDeviceAdvancedServo = 2;
inline constexpr int kDeviceInterfaceKit = 9;
inline constexpr int kDeviceLed = 11;
inline constexpr int kDeviceServo = 16;
inline constexpr int kDeviceTextLcd = 20;
inline constexpr int kDeviceVint = 21;
// PhidgetLCD_Font of a character display.
inline constexpr int kFont5x8 = 4;
// PHIDGET_HUBPORT_ANY, PHIDGET_CHANNEL_ANY.
inline constexpr int kAny = -1;

struct Api {
    ReturnCode (*getErrorDescription)(ReturnCode code, const char** description) = nullptr;
    ReturnCode (*netAddServer)(const char* name, const char* address, int port, const char* password,
                               int flags) = nullptr;

    ReturnCode (*managerCreate)(PhidgetManagerHandle* manager) = nullptr;
    ReturnCode (*managerDelete)(PhidgetManagerHandle* manager) = nullptr;
    ReturnCode (*managerSetOnAttach)(PhidgetManagerHandle, ManagerAttachHandler, void*) = nullptr;
    ReturnCode (*managerSetOnDetach)(PhidgetManagerHandle, ManagerAttachHandler, void*) = nullptr;
    ReturnCode (*managerOpen)(PhidgetManagerHandle) = nullptr;
    ReturnCode (*managerClose)(PhidgetManagerHandle) = nullptr;

    ReturnCode (*getDeviceSerialNumber)(PhidgetHandle, std::int32_t*) = nullptr;
    ReturnCode (*getDeviceClass)(PhidgetHandle, int*) = nullptr;
    ReturnCode (*getChannelClass)(PhidgetHandle, int*) = nullptr;
    ReturnCode (*getChannel)(PhidgetHandle, int*) = nullptr;
    ReturnCode (*getHubPort)(PhidgetHandle, int*) = nullptr;
    ReturnCode (*getIsHubPortDevice)(PhidgetHandle, int*) = nullptr;
    ReturnCode (*getDeviceVersion)(PhidgetHandle, int*) = nullptr;

    ReturnCode (*setDeviceSerialNumber)(PhidgetHandle, std::int32_t) = nullptr;
    ReturnCode (*setChannel)(PhidgetHandle, int) = nullptr;
    ReturnCode (*setHubPort)(PhidgetHandle, int) = nullptr;
    ReturnCode (*setOnAttach)(PhidgetHandle, ChannelHandler, void*) = nullptr;
    ReturnCode (*setOnDetach)(PhidgetHandle, ChannelHandler, void*) = nullptr;
    ReturnCode (*setOnError)(PhidgetHandle, ErrorHandler, void*) = nullptr;
    ReturnCode (*open)(PhidgetHandle) = nullptr;
    ReturnCode (*close)(PhidgetHandle) = nullptr;

    // The channel classes: create and delete take a pointer to the class's own handle, which is a
    // PhidgetHandle as far as the common calls go.
    ReturnCode (*digitalOutputCreate)(PhidgetHandle*) = nullptr;
    ReturnCode (*digitalOutputDelete)(PhidgetHandle*) = nullptr;
    ReturnCode (*digitalOutputSetDutyCycle)(PhidgetHandle, double) = nullptr;
    ReturnCode (*digitalOutputSetState)(PhidgetHandle, int) = nullptr;

    ReturnCode (*lcdCreate)(PhidgetHandle*) = nullptr;
    ReturnCode (*lcdDelete)(PhidgetHandle*) = nullptr;
    ReturnCode (*lcdWriteText)(PhidgetHandle, int font, int x, int y, const char* text) = nullptr;
    ReturnCode (*lcdFlush)(PhidgetHandle) = nullptr;
    ReturnCode (*lcdSetBacklight)(PhidgetHandle, double) = nullptr;
    ReturnCode (*lcdSetCursorOn)(PhidgetHandle, int) = nullptr;

    ReturnCode (*rcServoCreate)(PhidgetHandle*) = nullptr;
    ReturnCode (*rcServoDelete)(PhidgetHandle*) = nullptr;
    ReturnCode (*rcServoSetTargetPosition)(PhidgetHandle, double) = nullptr;
    ReturnCode (*rcServoSetEngaged)(PhidgetHandle, int) = nullptr;

    // The library's text for `code`, or "error N" when it has none.
    std::string describe(ReturnCode code) const;
};

// The library opened and every call resolved; `error` names the file or the missing call.
using Loaded = LoadedLibrary<Api>;
// `file` empty: kLibraryFile, found the way the system finds libraries.
Loaded loadLibrary(const std::string& file = {});

}  // namespace devices::phidget22
