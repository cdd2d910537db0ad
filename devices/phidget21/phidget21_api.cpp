#include "devices/phidget21/phidget21_api.h"

#include <dlfcn.h>

namespace devices::phidget21 {

std::string Api::describe(int code) const
{
    const char* text = nullptr;
    if (getErrorDescription && getErrorDescription(code, &text) == kOk && text && *text)
        return text;
    return "error " + std::to_string(code);
}

namespace {

template <typename F>
void resolve(void* handle, const char* name, F& slot, std::string& missing)
{
    slot = reinterpret_cast<F>(::dlsym(handle, name));
    if (!slot && missing.empty())
        missing = name;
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
    void* h = out.handle;
    resolve(h, "CPhidget_getErrorDescription", a.getErrorDescription, missing);
    resolve(h, "CPhidgetManager_create", a.managerCreate, missing);
    resolve(h, "CPhidgetManager_set_OnAttach_Handler", a.managerSetOnAttach, missing);
    resolve(h, "CPhidgetManager_set_OnDetach_Handler", a.managerSetOnDetach, missing);
    resolve(h, "CPhidgetManager_set_OnError_Handler", a.managerSetOnError, missing);
    resolve(h, "CPhidgetManager_open", a.managerOpen, missing);
    resolve(h, "CPhidgetManager_close", a.managerClose, missing);
    resolve(h, "CPhidgetManager_delete", a.managerDelete, missing);
    resolve(h, "CPhidget_getDeviceType", a.getDeviceType, missing);
    resolve(h, "CPhidget_getSerialNumber", a.getSerialNumber, missing);
    resolve(h, "CPhidget_getDeviceVersion", a.getDeviceVersion, missing);
    resolve(h, "CPhidget_set_OnAttach_Handler", a.setOnAttach, missing);
    resolve(h, "CPhidget_set_OnDetach_Handler", a.setOnDetach, missing);
    resolve(h, "CPhidget_set_OnError_Handler", a.setOnError, missing);
    resolve(h, "CPhidget_open", a.open, missing);
    resolve(h, "CPhidget_close", a.close, missing);
    resolve(h, "CPhidget_delete", a.destroy, missing);
    resolve(h, "CPhidgetLED_create", a.ledCreate, missing);
    resolve(h, "CPhidgetLED_getLEDCount", a.ledGetCount, missing);
    resolve(h, "CPhidgetLED_setDiscreteLED", a.ledSetDiscrete, missing);
    resolve(h, "CPhidgetInterfaceKit_create", a.kitCreate, missing);
    resolve(h, "CPhidgetInterfaceKit_getOutputCount", a.kitGetOutputCount, missing);
    resolve(h, "CPhidgetInterfaceKit_setOutputState", a.kitSetOutputState, missing);
    resolve(h, "CPhidgetTextLCD_create", a.lcdCreate, missing);
    resolve(h, "CPhidgetTextLCD_getRowCount", a.lcdGetRowCount, missing);
    resolve(h, "CPhidgetTextLCD_getColumnCount", a.lcdGetColumnCount, missing);
    resolve(h, "CPhidgetTextLCD_setDisplayString", a.lcdSetDisplayString, missing);
    resolve(h, "CPhidgetTextLCD_setBrightness", a.lcdSetBrightness, missing);
    resolve(h, "CPhidgetTextLCD_setBacklight", a.lcdSetBacklight, missing);
    resolve(h, "CPhidgetTextLCD_setCursorOn", a.lcdSetCursorOn, missing);
    resolve(h, "CPhidgetTextLED_create", a.textLedCreate, missing);
    resolve(h, "CPhidgetTextLED_getRowCount", a.textLedGetRowCount, missing);
    resolve(h, "CPhidgetTextLED_getColumnCount", a.textLedGetColumnCount, missing);
    resolve(h, "CPhidgetTextLED_setDisplayString", a.textLedSetDisplayString, missing);
    resolve(h, "CPhidgetTextLED_setBrightness", a.textLedSetBrightness, missing);
    resolve(h, "CPhidgetServo_create", a.servoCreate, missing);
    resolve(h, "CPhidgetServo_getMotorCount", a.servoGetMotorCount, missing);
    resolve(h, "CPhidgetServo_setPosition", a.servoSetPosition, missing);
    resolve(h, "CPhidgetServo_setEngaged", a.servoSetEngaged, missing);
    if (!missing.empty()) {
        out.error = name + " lacks " + missing + ": not a Phidget21 library this station can use";
        ::dlclose(out.handle);
        out.handle = nullptr;
        out.api = Api{};
    }
    return out;
}

}  // namespace devices::phidget21
