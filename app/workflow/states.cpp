/*
 * Maps each state to its enumerator's name for diagnostics; the views returned refer to string
 * literals, so they stay valid for the whole run of the program.
 */
#include "app/workflow/states.h"

namespace ovrel {

std::string_view to_string(states state) {
    // There is no default label, so a compiler that warns about unhandled enumerators can point
    // out a state added without a name here.
    switch (state) {
    case states::bombOut: return "bombOut";
    case states::idle: return "idle";
    case states::requestFirmware: return "requestFirmware";
    case states::flashSegger: return "flashSegger";
    case states::serialLoader: return "serialLoader";
    case states::serialFirmware: return "serialFirmware";
    case states::connect: return "connect";
    case states::setSerial: return "setSerial";
    case states::provisionDevice: return "provisionDevice";
    case states::setMac: return "setMac";
    case states::provisionDeviceFail: return "provisionDeviceFail";
    case states::requestCert: return "requestCert";
    case states::sendCert: return "sendCert";
    case states::sendKey: return "sendKey";
    case states::getMac: return "getMac";
    case states::getFirmwareVersion: return "getFirmwareVersion";
    case states::getSerial: return "getSerial";
    case states::getNetSettings: return "getNetSettings";
    case states::getMonSettings: return "getMonSettings";
    case states::changeSettings: return "changeSettings";
    case states::changeSettingsAck: return "changeSettingsAck";
    case states::saveNetSettings: return "saveNetSettings";
    case states::saveMonSettings: return "saveMonSettings";
    case states::updateComplete: return "updateComplete";
    case states::notConnectedIdle: return "notConnectedIdle";
    }
    // An enum with int as its underlying type can hold numbers without an enumerator: states cast
    // from 25 matches no case and ends here.
    return "unknown";
}

}  // namespace ovrel
