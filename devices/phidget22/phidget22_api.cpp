/*
 * Fills a table of function pointers from the Phidget22 library at run time, so callers reach the
 * vendor's functions through Api without linking to them. loadLibrary() picks the file and hands
 * the shared loader a lambda that pairs each exported name with its field. The resulting table is
 * what describe() relies on, since it gets its text through one of those pointers.
 */
#include "devices/phidget22/phidget22_api.h"

#include "devices/shared_library.h"

namespace devices::phidget22 {

// The lookup goes through the shared helper, which is given the resolved pointer and the code.
std::string Api::describe(ReturnCode code) const { return describeVendorError(getErrorDescription, code); }

Loaded loadLibrary(const std::string& file)
{
    // An empty name becomes "libphidget22.so.0", which has no slash and so is searched for by the
    // system's loader. A name with a slash is opened as that path.
    return loadVendorLibrary<Api>(file.empty() ? kLibraryFile : file, "Phidget22",
                                  [](LibraryLoad& library, Api& a) {
        // The names are plain strings, so a misspelt one compiles and shows up only at load time.
        // The symbol carries no type either: the field's declaration alone decides how the
        // function is called, and must match the vendor's signature.
        library.resolve("Phidget_getErrorDescription", a.getErrorDescription);
        library.resolve("PhidgetNet_addServer", a.netAddServer);
        library.resolve("PhidgetManager_create", a.managerCreate);
        library.resolve("PhidgetManager_delete", a.managerDelete);
        library.resolve("PhidgetManager_setOnAttachHandler", a.managerSetOnAttach);
        library.resolve("PhidgetManager_setOnDetachHandler", a.managerSetOnDetach);
        library.resolve("PhidgetManager_open", a.managerOpen);
        library.resolve("PhidgetManager_close", a.managerClose);
        library.resolve("Phidget_getDeviceSerialNumber", a.getDeviceSerialNumber);
        library.resolve("Phidget_getDeviceClass", a.getDeviceClass);
        library.resolve("Phidget_getChannelClass", a.getChannelClass);
        library.resolve("Phidget_getChannel", a.getChannel);
        library.resolve("Phidget_getHubPort", a.getHubPort);
        library.resolve("Phidget_getIsHubPortDevice", a.getIsHubPortDevice);
        library.resolve("Phidget_getDeviceVersion", a.getDeviceVersion);
        // Serial number, channel and hub port select which channel a handle will attach to, so
        // they are set before open.
        library.resolve("Phidget_setDeviceSerialNumber", a.setDeviceSerialNumber);
        library.resolve("Phidget_setChannel", a.setChannel);
        library.resolve("Phidget_setHubPort", a.setHubPort);
        library.resolve("Phidget_setOnAttachHandler", a.setOnAttach);
        library.resolve("Phidget_setOnDetachHandler", a.setOnDetach);
        library.resolve("Phidget_setOnErrorHandler", a.setOnError);
        library.resolve("Phidget_open", a.open);
        library.resolve("Phidget_close", a.close);
        // Each channel class has its own create and delete, while the handlers, open and close
        // above serve them all.
        library.resolve("PhidgetDigitalOutput_create", a.digitalOutputCreate);
        library.resolve("PhidgetDigitalOutput_delete", a.digitalOutputDelete);
        library.resolve("PhidgetDigitalOutput_setDutyCycle", a.digitalOutputSetDutyCycle);
        library.resolve("PhidgetDigitalOutput_setState", a.digitalOutputSetState);
        library.resolve("PhidgetLCD_create", a.lcdCreate);
        library.resolve("PhidgetLCD_delete", a.lcdDelete);
        library.resolve("PhidgetLCD_writeText", a.lcdWriteText);
        library.resolve("PhidgetLCD_flush", a.lcdFlush);
        library.resolve("PhidgetLCD_setBacklight", a.lcdSetBacklight);
        library.resolve("PhidgetLCD_setCursorOn", a.lcdSetCursorOn);
        library.resolve("PhidgetRCServo_create", a.rcServoCreate);
        library.resolve("PhidgetRCServo_delete", a.rcServoDelete);
        library.resolve("PhidgetRCServo_setTargetPosition", a.rcServoSetTargetPosition);
        library.resolve("PhidgetRCServo_setEngaged", a.rcServoSetEngaged);
    });
}

}  // namespace devices::phidget22
