// Entry points of the simulated Native WiFi API.
#include <standin/wlanapi.h>

extern "C" {

DWORD WINAPI WlanOpenHandle(DWORD, PVOID, PDWORD, PHANDLE)
{
    return ERROR_CALL_NOT_IMPLEMENTED;
}

DWORD WINAPI WlanCloseHandle(HANDLE, PVOID)
{
    return ERROR_CALL_NOT_IMPLEMENTED;
}

DWORD WINAPI WlanEnumInterfaces(HANDLE, PVOID, WLAN_INTERFACE_INFO_LIST **)
{
    return ERROR_CALL_NOT_IMPLEMENTED;
}

DWORD WINAPI WlanRegisterNotification(HANDLE, DWORD, BOOL, WLAN_NOTIFICATION_CALLBACK, PVOID, PVOID,
                                      PDWORD)
{
    return ERROR_CALL_NOT_IMPLEMENTED;
}

void WINAPI WlanFreeMemory(PVOID) {}

DWORD WINAPI WlanQueryInterface(HANDLE, const GUID *, WLAN_INTF_OPCODE, PVOID, PDWORD, PVOID *,
                                WLAN_OPCODE_VALUE_TYPE *)
{
    return ERROR_CALL_NOT_IMPLEMENTED;
}

DWORD WINAPI WlanGetAvailableNetworkList(HANDLE, const GUID *, DWORD, PVOID,
                                         WLAN_AVAILABLE_NETWORK_LIST **)
{
    return ERROR_CALL_NOT_IMPLEMENTED;
}

DWORD WINAPI WlanGetNetworkBssList(HANDLE, const GUID *, const DOT11_SSID *, DOT11_BSS_TYPE, BOOL,
                                   PVOID, WLAN_BSS_LIST **)
{
    return ERROR_CALL_NOT_IMPLEMENTED;
}

DWORD WINAPI WlanGetProfile(HANDLE, const GUID *, LPCWSTR, PVOID, LPWSTR *, DWORD *, DWORD *)
{
    return ERROR_CALL_NOT_IMPLEMENTED;
}

DWORD WINAPI WlanConnect(HANDLE, const GUID *, const WLAN_CONNECTION_PARAMETERS *, PVOID)
{
    return ERROR_CALL_NOT_IMPLEMENTED;
}

DWORD WINAPI WlanSetProfile(HANDLE, const GUID *, DWORD, LPCWSTR, LPCWSTR, BOOL, PVOID, DWORD *)
{
    return ERROR_CALL_NOT_IMPLEMENTED;
}

DWORD WINAPI WlanReasonCodeToString(DWORD, DWORD, WCHAR *, PVOID)
{
    return ERROR_CALL_NOT_IMPLEMENTED;
}
}
