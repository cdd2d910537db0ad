#include "devices/phidget22/phidget22_api.h"

#include <dlfcn.h>

namespace devices::phidget22 {

std::string Api::describe(ReturnCode code) const
{
    const char* text = nullptr;
    if (getErrorDescription && getErrorDescription(code, &text) == kOk && text && *text)
        return text;
    return "error " + std::to_string(code);
}

namespace {

template <typename F>
bool resolve(void* handle, const char* name, F& slot, std::string& missing)
{
    slot = reinterpret_cast<F>(::dlsym(handle, name));
    if (!slot && missing.empty())
        missing = name;
    return slot != nullptr;
}

}  // namespace

Loaded loadLibrary(const std::string& file)
{
    Loaded out;
    const std::string name = file.empty() ? kLibraryFile : file;
    out.handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!out.handle) {
        const char* why = ::dlerror();
        out.error = "cannot load " + name + (why ? std::string(": ") + why : std::string());
        return out;
    }
    std::string missing;
    Api& a = out.api;
    resolve(out.handle, "Phidget_getErrorDescription", a.getErrorDescription, missing);
    resolve(out.handle, "PhidgetNet_addServer", a.netAddServer, missing);
    resolve(out.handle, "PhidgetManager_create", a.managerCreate, missing);
    resolve(out.handle, "PhidgetManager_delete", a.managerDelete, missing);
    resolve(out.handle, "PhidgetManager_setOnAttachHandler", a.managerSetOnAttach, missing);
    resolve(out.handle, "PhidgetManager_setOnDetachHandler", a.managerSetOnDetach, missing);
    resolve(out.handle, "PhidgetManager_open", a.managerOpen, missing);
    resolve(out.handle, "PhidgetManager_close", a.managerClose, missing);
    resolve(out.handle, "Phidget_getDeviceSerialNumber", a.getDeviceSerialNumber, missing);
    resolve(out.handle, "Phidget_getDeviceClass", a.getDeviceClass, missing);
    resolve(out.handle, "Phidget_getChannelClass", a.getChannelClass, missing);
    resolve(out.handle, "Phidget_getChannel", a.getChannel, missing);
    resolve(out.handle, "Phidget_getHubPort", a.getHubPort, missing);
    resolve(out.handle, "Phidget_getIsHubPortDevice", a.getIsHubPortDevice, missing);
    resolve(out.handle, "Phidget_getDeviceVersion", a.getDeviceVersion, missing);
    resolve(out.handle, "Phidget_setDeviceSerialNumber", a.setDeviceSerialNumber, missing);
    resolve(out.handle, "Phidget_setChannel", a.setChannel, missing);
    resolve(out.handle, "Phidget_setHubPort", a.setHubPort, missing);
    resolve(out.handle, "Phidget_setOnAttachHandler", a.setOnAttach, missing);
    resolve(out.handle, "Phidget_setOnDetachHandler", a.setOnDetach, missing);
    resolve(out.handle, "Phidget_setOnErrorHandler", a.setOnError, missing);
    resolve(out.handle, "Phidget_open", a.open, missing);
    resolve(out.handle, "Phidget_close", a.close, missing);
    resolve(out.handle, "PhidgetDigitalOutput_create", a.digitalOutputCreate, missing);
    resolve(out.handle, "PhidgetDigitalOutput_delete", a.digitalOutputDelete, missing);
    resolve(out.handle, "PhidgetDigitalOutput_setDutyCycle", a.digitalOutputSetDutyCycle, missing);
    resolve(out.handle, "PhidgetDigitalOutput_setState", a.digitalOutputSetState, missing);
    resolve(out.handle, "PhidgetLCD_create", a.lcdCreate, missing);
    resolve(out.handle, "PhidgetLCD_delete", a.lcdDelete, missing);
    resolve(out.handle, "PhidgetLCD_writeText", a.lcdWriteText, missing);
    resolve(out.handle, "PhidgetLCD_flush", a.lcdFlush, missing);
    resolve(out.handle, "PhidgetLCD_setBacklight", a.lcdSetBacklight, missing);
    resolve(out.handle, "PhidgetLCD_setCursorOn", a.lcdSetCursorOn, missing);
    resolve(out.handle, "PhidgetRCServo_create", a.rcServoCreate, missing);
    resolve(out.handle, "PhidgetRCServo_delete", a.rcServoDelete, missing);
    resolve(out.handle, "PhidgetRCServo_setTargetPosition", a.rcServoSetTargetPosition, missing);
    resolve(out.handle, "PhidgetRCServo_setEngaged", a.rcServoSetEngaged, missing);
    if (!missing.empty()) {
        out.error = name + " lacks " + missing + ": not a Phidget22 library this station can use";
        ::dlclose(out.handle);
        out.handle = nullptr;
        out.api = Api{};
    }
    return out;
}

}  // namespace devices::phidget22
