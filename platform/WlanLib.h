#pragma once

#include <QLibrary>
#include <windows.h>
#include <wlanapi.h>

// The Native WiFi API bound at run time: the executable starts without it
// and reports a missing or incomplete library itself.
class WlanLib
{
public:
    WlanLib();
    ~WlanLib();
    bool init();

    decltype(&::WlanOpenHandle) WlanOpenHandle = nullptr;
    decltype(&::WlanCloseHandle) WlanCloseHandle = nullptr;
    decltype(&::WlanEnumInterfaces) WlanEnumInterfaces = nullptr;
    decltype(&::WlanRegisterNotification) WlanRegisterNotification = nullptr;
    decltype(&::WlanFreeMemory) WlanFreeMemory = nullptr;
    decltype(&::WlanQueryInterface) WlanQueryInterface = nullptr;
    decltype(&::WlanGetAvailableNetworkList) WlanGetAvailableNetworkList = nullptr;
    decltype(&::WlanGetNetworkBssList) WlanGetNetworkBssList = nullptr;
    decltype(&::WlanGetProfile) WlanGetProfile = nullptr;
    decltype(&::WlanConnect) WlanConnect = nullptr;
    decltype(&::WlanSetProfile) WlanSetProfile = nullptr;
    decltype(&::WlanReasonCodeToString) WlanReasonCodeToString = nullptr;
    QLibrary m_library;

private:
    WlanLib(const WlanLib &) = delete;
    WlanLib &operator=(const WlanLib &) = delete;
};
