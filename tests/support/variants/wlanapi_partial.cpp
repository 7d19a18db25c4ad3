// A WLAN library for the binding tests: every entry point of the real one
// except the one named by OMIT_<name>. Only the exported names matter here;
// none of these is ever called.
#define ENTRY(name)                                                                                \
    extern "C" __attribute__((visibility("default"))) unsigned name() { return 120; }

#ifndef OMIT_WlanOpenHandle
ENTRY(WlanOpenHandle)
#endif
#ifndef OMIT_WlanCloseHandle
ENTRY(WlanCloseHandle)
#endif
#ifndef OMIT_WlanEnumInterfaces
ENTRY(WlanEnumInterfaces)
#endif
#ifndef OMIT_WlanRegisterNotification
ENTRY(WlanRegisterNotification)
#endif
#ifndef OMIT_WlanFreeMemory
ENTRY(WlanFreeMemory)
#endif
#ifndef OMIT_WlanQueryInterface
ENTRY(WlanQueryInterface)
#endif
#ifndef OMIT_WlanGetAvailableNetworkList
ENTRY(WlanGetAvailableNetworkList)
#endif
#ifndef OMIT_WlanGetNetworkBssList
ENTRY(WlanGetNetworkBssList)
#endif
#ifndef OMIT_WlanGetProfile
ENTRY(WlanGetProfile)
#endif
#ifndef OMIT_WlanConnect
ENTRY(WlanConnect)
#endif
#ifndef OMIT_WlanSetProfile
ENTRY(WlanSetProfile)
#endif
#ifndef OMIT_WlanReasonCodeToString
ENTRY(WlanReasonCodeToString)
#endif
