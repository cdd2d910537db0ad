/*
 * Looks up the vendor library's exports by name at run time and fills the Api table of function
 * pointers through which the Phidget21 backend calls them. The table is filled inside the shared
 * loader's callback, and the result carries the library handle, the table and an error text
 * together. A name and its member must be kept in step by hand: the compiler cannot compare the
 * string with the pointer's type, so a wrong pair would build and then call a function with the
 * wrong arguments.
 */
#include "devices/phidget21/phidget21_api.h"

#include "devices/shared_library.h"

namespace devices::phidget21 {

std::string Api::describe(int code) const { return describeVendorError(getErrorDescription, code); }

Loaded loadLibrary(const std::string& file)
{
    // The default is a bare file name, which dlopen looks for on the system's library path; a name
    // with a slash in it is opened as that path.
    return loadVendorLibrary<Api>(file.empty() ? kLibraryFile : file, "Phidget21",
                                  [](LibraryLoad& library, Api& a) {
        library.resolve("CPhidget_getErrorDescription", a.getErrorDescription);
        library.resolve("CPhidgetManager_create", a.managerCreate);
        library.resolve("CPhidgetManager_set_OnAttach_Handler", a.managerSetOnAttach);
        library.resolve("CPhidgetManager_set_OnDetach_Handler", a.managerSetOnDetach);
        library.resolve("CPhidgetManager_set_OnError_Handler", a.managerSetOnError);
        library.resolve("CPhidgetManager_open", a.managerOpen);
        library.resolve("CPhidgetManager_close", a.managerClose);
        library.resolve("CPhidgetManager_delete", a.managerDelete);
        library.resolve("CPhidget_getDeviceType", a.getDeviceType);
        library.resolve("CPhidget_getSerialNumber", a.getSerialNumber);
        library.resolve("CPhidget_getDeviceVersion", a.getDeviceVersion);
        // These three are set on a device's own handle, before it is opened; the manager has a
        // separate set above.
        library.resolve("CPhidget_set_OnAttach_Handler", a.setOnAttach);
        library.resolve("CPhidget_set_OnDetach_Handler", a.setOnDetach);
        library.resolve("CPhidget_set_OnError_Handler", a.setOnError);
        library.resolve("CPhidget_open", a.open);
        library.resolve("CPhidget_close", a.close);
        // The member is named destroy because delete is a C++ keyword.
        library.resolve("CPhidget_delete", a.destroy);
        library.resolve("CPhidgetLED_create", a.ledCreate);
        library.resolve("CPhidgetLED_getLEDCount", a.ledGetCount);
        library.resolve("CPhidgetLED_setDiscreteLED", a.ledSetDiscrete);
        library.resolve("CPhidgetInterfaceKit_create", a.kitCreate);
        library.resolve("CPhidgetInterfaceKit_getOutputCount", a.kitGetOutputCount);
        library.resolve("CPhidgetInterfaceKit_setOutputState", a.kitSetOutputState);
        library.resolve("CPhidgetTextLCD_create", a.lcdCreate);
        library.resolve("CPhidgetTextLCD_getRowCount", a.lcdGetRowCount);
        library.resolve("CPhidgetTextLCD_getColumnCount", a.lcdGetColumnCount);
        // The text parameter is a plain char*, so the caller hands over a writable buffer, not a
        // string's c_str().
        library.resolve("CPhidgetTextLCD_setDisplayString", a.lcdSetDisplayString);
        library.resolve("CPhidgetTextLCD_setBrightness", a.lcdSetBrightness);
        library.resolve("CPhidgetTextLCD_setBacklight", a.lcdSetBacklight);
        library.resolve("CPhidgetTextLCD_setCursorOn", a.lcdSetCursorOn);
        library.resolve("CPhidgetTextLED_create", a.textLedCreate);
        library.resolve("CPhidgetTextLED_getRowCount", a.textLedGetRowCount);
        library.resolve("CPhidgetTextLED_getColumnCount", a.textLedGetColumnCount);
        library.resolve("CPhidgetTextLED_setDisplayString", a.textLedSetDisplayString);
        library.resolve("CPhidgetTextLED_setBrightness", a.textLedSetBrightness);
        library.resolve("CPhidgetServo_create", a.servoCreate);
        library.resolve("CPhidgetServo_getMotorCount", a.servoGetMotorCount);
        library.resolve("CPhidgetServo_setPosition", a.servoSetPosition);
        // A separate call from setting the position: the backend makes it after a motor's first
        // accepted position.
        library.resolve("CPhidgetServo_setEngaged", a.servoSetEngaged);
    });
}

}  // namespace devices::phidget21
