// The Native WiFi API of the simulated machine: libwlanapi.so exports these
// twelve functions; the system binds them at run time.
#pragma once

#include "standin/win32.h"

// Declares the C entry points of the WiFi library without defining the structures they exchange.
// The incomplete types below let a caller pass pointers along but not allocate, index or read what
// they point to. The handle obtained from WlanOpenHandle is the first argument of the calls that
// query interfaces, handle profiles or connect. This header cannot share a translation unit with
// the full <wlanapi.h>, which defines the three enumeration names typedef'd here as real enum
// types.
struct WLAN_INTERFACE_INFO_LIST;
struct WLAN_AVAILABLE_NETWORK_LIST;
struct WLAN_BSS_LIST;
struct WLAN_CONNECTION_PARAMETERS;
struct WLAN_NOTIFICATION_DATA;
struct DOT11_SSID;
// A plain DWORD has the same 32 bits as the enumeration it replaces, so arguments keep their width
// at the call, and extern "C" keeps parameter types out of the exported names.
typedef DWORD WLAN_INTF_OPCODE;       // enumeration of interface query codes
typedef DWORD WLAN_OPCODE_VALUE_TYPE; // enumeration
typedef DWORD DOT11_BSS_TYPE;         // enumeration

typedef void(WINAPI *WLAN_NOTIFICATION_CALLBACK)(WLAN_NOTIFICATION_DATA *data, PVOID context);

extern "C" {
DWORD WINAPI WlanOpenHandle(DWORD clientVersion, PVOID reserved, PDWORD negotiatedVersion,
                            PHANDLE clientHandle);
DWORD WINAPI WlanCloseHandle(HANDLE clientHandle, PVOID reserved);
DWORD WINAPI WlanEnumInterfaces(HANDLE clientHandle, PVOID reserved,
                                WLAN_INTERFACE_INFO_LIST **interfaceList);
DWORD WINAPI WlanRegisterNotification(HANDLE clientHandle, DWORD notifSource, BOOL ignoreDuplicate,
                                      WLAN_NOTIFICATION_CALLBACK callback, PVOID context,
                                      PVOID reserved, PDWORD prevNotifSource);
void WINAPI WlanFreeMemory(PVOID memory);
// The type of the reply depends on opCode, so data is an untyped out pointer and dataSize receives
// its length in bytes.
DWORD WINAPI WlanQueryInterface(HANDLE clientHandle, const GUID *interfaceGuid,
                                WLAN_INTF_OPCODE opCode, PVOID reserved, PDWORD dataSize,
                                PVOID *data, WLAN_OPCODE_VALUE_TYPE *valueType);
DWORD WINAPI WlanGetAvailableNetworkList(HANDLE clientHandle, const GUID *interfaceGuid,
                                         DWORD flags, PVOID reserved,
                                         WLAN_AVAILABLE_NETWORK_LIST **networkList);
DWORD WINAPI WlanGetNetworkBssList(HANDLE clientHandle, const GUID *interfaceGuid,
                                   const DOT11_SSID *ssid, DOT11_BSS_TYPE bssType,
                                   BOOL securityEnabled, PVOID reserved, WLAN_BSS_LIST **bssList);
DWORD WINAPI WlanGetProfile(HANDLE clientHandle, const GUID *interfaceGuid, LPCWSTR profileName,
                            PVOID reserved, LPWSTR *profileXml, DWORD *flags,
                            DWORD *grantedAccess);
DWORD WINAPI WlanConnect(HANDLE clientHandle, const GUID *interfaceGuid,
                         const WLAN_CONNECTION_PARAMETERS *parameters, PVOID reserved);
DWORD WINAPI WlanSetProfile(HANDLE clientHandle, const GUID *interfaceGuid, DWORD flags,
                            LPCWSTR profileXml, LPCWSTR allUserProfileSecurity, BOOL overwrite,
                            PVOID reserved, DWORD *reasonCode);
DWORD WINAPI WlanReasonCodeToString(DWORD reasonCode, DWORD bufferSize, WCHAR *stringBuffer,
                                    PVOID reserved);
}
