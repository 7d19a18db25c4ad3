// A WLAN library that lacks one of the twelve functions (OMIT_<name>).
// Start-up only resolves the names before it gives up, so the others are
// stubs that answer "not implemented" (120).

#define WLAN_STUB(name) \
    extern "C" __attribute__((visibility("default"))) unsigned name() { return 120u; }

#ifndef OMIT_WlanOpenHandle
WLAN_STUB(WlanOpenHandle)
#endif
#ifndef OMIT_WlanCloseHandle
WLAN_STUB(WlanCloseHandle)
#endif
#ifndef OMIT_WlanEnumInterfaces
WLAN_STUB(WlanEnumInterfaces)
#endif
#ifndef OMIT_WlanRegisterNotification
WLAN_STUB(WlanRegisterNotification)
#endif
#ifndef OMIT_WlanFreeMemory
WLAN_STUB(WlanFreeMemory)
#endif
#ifndef OMIT_WlanQueryInterface
WLAN_STUB(WlanQueryInterface)
#endif
#ifndef OMIT_WlanGetAvailableNetworkList
WLAN_STUB(WlanGetAvailableNetworkList)
#endif
#ifndef OMIT_WlanGetNetworkBssList
WLAN_STUB(WlanGetNetworkBssList)
#endif
#ifndef OMIT_WlanGetProfile
WLAN_STUB(WlanGetProfile)
#endif
#ifndef OMIT_WlanConnect
WLAN_STUB(WlanConnect)
#endif
#ifndef OMIT_WlanSetProfile
WLAN_STUB(WlanSetProfile)
#endif
#ifndef OMIT_WlanReasonCodeToString
WLAN_STUB(WlanReasonCodeToString)
#endif
