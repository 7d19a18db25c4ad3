// The Native WiFi API of the simulated machine: libwlanapi.so exports these
// twelve functions; the system binds them at run time. Structures keep the
// Windows field widths (enumerations are 32-bit, BOOL is 32-bit, BOOLEAN 8).
#pragma once

#include <windows.h>

// Defines the binary interface between the system and the simulated WiFi library: the constants,
// records and functions both sides must lay out alike. A client opens a handle, enumerates
// interfaces and passes an interface's GUID to list networks, read or store profiles and connect.
// Lists and replies come back as blocks to release with WlanFreeMemory, while the progress of a
// connection arrives through the registered callback. Some data is untyped, so an opcode, or a
// notification's source and code, decides which structure to read.
typedef BYTE BOOLEAN;
typedef DWORD WLAN_REASON_CODE;
typedef ULONG WLAN_SIGNAL_QUALITY;

enum : DWORD {
    WLAN_MAX_NAME_LENGTH = 256,
    DOT11_SSID_MAX_LENGTH = 32,
    WLAN_MAX_PHY_TYPE_NUMBER = 8,
    DOT11_RATE_SET_MAX_LENGTH = 126,
};

// The radio is switched off (hardware or software switch).
enum : DWORD {
    ERROR_NDIS_DOT11_POWER_STATE_INVALID = 0x80342002u,
};

enum WLAN_INTERFACE_STATE : int32_t {
    wlan_interface_state_not_ready = 0,
    wlan_interface_state_connected = 1,
    wlan_interface_state_ad_hoc_network_formed = 2,
    wlan_interface_state_disconnecting = 3,
    wlan_interface_state_disconnected = 4,
    wlan_interface_state_associating = 5,
    wlan_interface_state_discovering = 6,
    wlan_interface_state_authenticating = 7,
};

enum WLAN_CONNECTION_MODE : int32_t {
    wlan_connection_mode_profile = 0,
    wlan_connection_mode_temporary_profile = 1,
    wlan_connection_mode_discovery_secure = 2,
    wlan_connection_mode_discovery_unsecure = 3,
    wlan_connection_mode_auto = 4,
    wlan_connection_mode_invalid = 5,
};

enum DOT11_BSS_TYPE : int32_t {
    dot11_BSS_type_infrastructure = 1,
    dot11_BSS_type_independent = 2,
    dot11_BSS_type_any = 3,
};

enum DOT11_PHY_TYPE : int32_t {
    dot11_phy_type_unknown = 0,
    dot11_phy_type_ofdm = 4,
    dot11_phy_type_erp = 6,
    dot11_phy_type_ht = 7,
};

enum DOT11_AUTH_ALGORITHM : int32_t {
    DOT11_AUTH_ALGO_80211_OPEN = 1,
    DOT11_AUTH_ALGO_80211_SHARED_KEY = 2,
    DOT11_AUTH_ALGO_WPA = 3,
    DOT11_AUTH_ALGO_WPA_PSK = 4,
    DOT11_AUTH_ALGO_RSNA = 6,
    DOT11_AUTH_ALGO_RSNA_PSK = 7,
};

// Compare these for equality. The values look like flags, but in Native WiFi 0x05 is a cipher of
// its own, not WEP40 joined with CCMP.
enum DOT11_CIPHER_ALGORITHM : int32_t {
    DOT11_CIPHER_ALGO_NONE = 0x00,
    DOT11_CIPHER_ALGO_WEP40 = 0x01,
    DOT11_CIPHER_ALGO_TKIP = 0x02,
    DOT11_CIPHER_ALGO_CCMP = 0x04,
};

// The opcode fixes the type behind the data pointer of WlanQueryInterface: current_connection
// yields WLAN_CONNECTION_ATTRIBUTES, interface_state a WLAN_INTERFACE_STATE. Casting to the wrong
// one reads unrelated bytes.
enum WLAN_INTF_OPCODE : int32_t {
    wlan_intf_opcode_autoconf_enabled = 1,
    wlan_intf_opcode_radio_state = 4,
    wlan_intf_opcode_bss_type = 5,
    wlan_intf_opcode_interface_state = 6,
    wlan_intf_opcode_current_connection = 7,
};

enum WLAN_OPCODE_VALUE_TYPE : int32_t {
    wlan_opcode_value_type_query_only = 0,
    wlan_opcode_value_type_set_by_group_policy = 1,
    wlan_opcode_value_type_set_by_user = 2,
    wlan_opcode_value_type_invalid = 3,
};

// Notification sources, and the codes of the auto-configuration module
// (ACM) and the media-specific module (MSM); the two sets overlap, so a
// callback tells them apart by the source.
enum : DWORD {
    // Sources are bits and can be joined for registration: ACM with MSM is 0x08 | 0x10 = 0x18.
    // Registering with NONE ends the notifications.
    WLAN_NOTIFICATION_SOURCE_NONE = 0,
    WLAN_NOTIFICATION_SOURCE_ONEX = 0x04,
    WLAN_NOTIFICATION_SOURCE_ACM = 0x08,
    WLAN_NOTIFICATION_SOURCE_MSM = 0x10,
    WLAN_NOTIFICATION_SOURCE_SECURITY = 0x20,
    WLAN_NOTIFICATION_SOURCE_IHV = 0x40,
    WLAN_NOTIFICATION_SOURCE_ALL = 0xFFFF,
};

// Code 10 means a completed connection here but a disconnection in the MSM set, so testing the
// code before the source can invert the meaning.
enum WLAN_NOTIFICATION_ACM : int32_t {
    wlan_notification_acm_scan_complete = 7,
    wlan_notification_acm_scan_fail = 8,
    wlan_notification_acm_connection_start = 9,
    wlan_notification_acm_connection_complete = 10,
    wlan_notification_acm_connection_attempt_fail = 11,
    wlan_notification_acm_profile_change = 15,
    wlan_notification_acm_disconnecting = 20,
    wlan_notification_acm_disconnected = 21,
};

enum WLAN_NOTIFICATION_MSM : int32_t {
    wlan_notification_msm_associating = 1,
    wlan_notification_msm_associated = 2,
    wlan_notification_msm_authenticating = 3,
    wlan_notification_msm_connected = 4,
    wlan_notification_msm_disassociating = 9,
    wlan_notification_msm_disconnected = 10,
};

// Flags of WlanGetAvailableNetworkList entries, WlanSetProfile and WlanGetProfile.
enum : DWORD {
    WLAN_AVAILABLE_NETWORK_CONNECTED = 0x1,
    WLAN_AVAILABLE_NETWORK_HAS_PROFILE = 0x2,
    WLAN_PROFILE_GROUP_POLICY = 0x1,
    WLAN_PROFILE_USER = 0x2,
    WLAN_PROFILE_GET_PLAINTEXT_KEY = 0x4,
    // The three masks nest: write contains execute, which contains read. Test with (granted &
    // mask) == mask; a nonzero test is not enough, since a read-only grant of 0x00020001 ANDed
    // with WLAN_WRITE_ACCESS still gives 0x00020001.
    WLAN_READ_ACCESS = 0x00020001,
    WLAN_EXECUTE_ACCESS = 0x00020021,
    WLAN_WRITE_ACCESS = 0x00070023,
};

// Reason codes the simulated service reports.
enum : DWORD {
    // Zero is success, so a reason field that was merely zeroed reads as success too. Check the
    // call's own return value first and use the reason to explain a failure.
    WLAN_REASON_CODE_SUCCESS = 0,
    WLAN_REASON_CODE_UNKNOWN = 0x00010001,
    WLAN_REASON_CODE_NETWORK_NOT_COMPATIBLE = 0x00020001,
    WLAN_REASON_CODE_PROFILE_NOT_COMPATIBLE = 0x00020002,
    WLAN_REASON_CODE_NOT_VISIBLE = 0x00028002,
    WLAN_REASON_CODE_NETWORK_NOT_AVAILABLE = 0x0002800B,
    WLAN_REASON_CODE_KEY_MISMATCH = 0x0002800D,
    WLAN_REASON_CODE_ASSOCIATION_FAILURE = 0x00038002,
    WLAN_REASON_CODE_ASSOCIATION_TIMEOUT = 0x00038003,
    WLAN_REASON_CODE_INVALID_PROFILE_SCHEMA = 0x00080005,
    WLAN_REASON_CODE_INVALID_PROFILE_NAME = 0x00080006,
    WLAN_REASON_CODE_BAD_PSK_LENGTH = 0x00080007,
    WLAN_REASON_CODE_UNSUPPORTED_SECURITY = 0x00080008,
    WLAN_REASON_CODE_BAD_NETWORK_KEY = 0x00080009,
};

// Namespace of the WLAN profile documents (WLANProfile schema, version 1):
// the service refuses a root element in any other.
#define WLAN_PROFILE_NAMESPACE_V1 "http://www.microsoft.com/networking/WLAN/profile/v1"

typedef UCHAR DOT11_MAC_ADDRESS[6];

struct DOT11_SSID {
    // Counts the bytes in use, 0 to 32. An SSID has no terminating zero and may contain zero
    // bytes, so string functions must not be used to measure or compare it.
    ULONG uSSIDLength;
    UCHAR ucSSID[DOT11_SSID_MAX_LENGTH];
};

struct NDIS_OBJECT_HEADER {
    UCHAR Type;
    UCHAR Revision;
    USHORT Size;
};
enum : UCHAR {
    NDIS_OBJECT_TYPE_DEFAULT = 0x80,
    DOT11_BSSID_LIST_REVISION_1 = 1,
};

struct DOT11_BSSID_LIST {
    NDIS_OBJECT_HEADER Header;
    ULONG uNumOfEntries;
    ULONG uTotalNumOfEntries;
    // First of uNumOfEntries addresses. They start at offset 12 and take 6 bytes each, so three
    // need 12 + 3 * 6 = 30 bytes, more than the 20 of sizeof.
    DOT11_MAC_ADDRESS BSSIDs[1];
};

struct WLAN_INTERFACE_INFO {
    GUID InterfaceGuid;
    WCHAR strInterfaceDescription[WLAN_MAX_NAME_LENGTH];
    WLAN_INTERFACE_STATE isState;
};

struct WLAN_INTERFACE_INFO_LIST {
    DWORD dwNumberOfItems;
    DWORD dwIndex;
    // The array is declared with one element but continues for dwNumberOfItems. Two interfaces
    // take 8 + 2 * 532 = 1072 bytes while sizeof the list is 540, so copying the structure by
    // value loses entries after the first. The network and BSS lists follow the same pattern.
    WLAN_INTERFACE_INFO InterfaceInfo[1];
};

struct WLAN_AVAILABLE_NETWORK {
    WCHAR strProfileName[WLAN_MAX_NAME_LENGTH];
    DOT11_SSID dot11Ssid;
    DOT11_BSS_TYPE dot11BssType;
    ULONG uNumberOfBssids;
    BOOL bNetworkConnectable;
    WLAN_REASON_CODE wlanNotConnectableReason;
    ULONG uNumberOfPhyTypes;
    DOT11_PHY_TYPE dot11PhyTypes[WLAN_MAX_PHY_TYPE_NUMBER];
    BOOL bMorePhyTypes;
    WLAN_SIGNAL_QUALITY wlanSignalQuality;
    BOOL bSecurityEnabled;
    DOT11_AUTH_ALGORITHM dot11DefaultAuthAlgorithm;
    DOT11_CIPHER_ALGORITHM dot11DefaultCipherAlgorithm;
    DWORD dwFlags;
    DWORD dwReserved;
};

struct WLAN_AVAILABLE_NETWORK_LIST {
    DWORD dwNumberOfItems;
    DWORD dwIndex;
    WLAN_AVAILABLE_NETWORK Network[1];
};

struct WLAN_RATE_SET {
    ULONG uRateSetLength;
    USHORT usRateSet[DOT11_RATE_SET_MAX_LENGTH];
};

struct WLAN_BSS_ENTRY {
    DOT11_SSID dot11Ssid;
    ULONG uPhyId;
    DOT11_MAC_ADDRESS dot11Bssid;
    DOT11_BSS_TYPE dot11BssType;
    DOT11_PHY_TYPE dot11BssPhyType;
    LONG lRssi;
    ULONG uLinkQuality;
    // Must stay 8 bits wide: it sits at offset 64 and usBeaconPeriod at 66. A 32-bit type would
    // move the latter to 68, yet padding would keep the entry at 360 bytes.
    BOOLEAN bInRegDomain;
    USHORT usBeaconPeriod;
    ULONGLONG ullTimestamp;
    ULONGLONG ullHostTimestamp;
    USHORT usCapabilityInformation;
    ULONG ulChCenterFrequency;
    WLAN_RATE_SET wlanRateSet;
    // Counted in bytes from the start of this entry, not of the list, so an entry copied elsewhere
    // no longer reaches its information elements.
    ULONG ulIeOffset;
    ULONG ulIeSize;
};

struct WLAN_BSS_LIST {
    DWORD dwTotalSize;
    DWORD dwNumberOfItems;
    WLAN_BSS_ENTRY wlanBssEntries[1];
};

struct WLAN_ASSOCIATION_ATTRIBUTES {
    DOT11_SSID dot11Ssid;
    DOT11_BSS_TYPE dot11BssType;
    DOT11_MAC_ADDRESS dot11Bssid;
    DOT11_PHY_TYPE dot11PhyType;
    ULONG uDot11PhyIndex;
    WLAN_SIGNAL_QUALITY wlanSignalQuality;
    ULONG ulRxRate;
    ULONG ulTxRate;
};

struct WLAN_SECURITY_ATTRIBUTES {
    BOOL bSecurityEnabled;
    BOOL bOneXEnabled;
    DOT11_AUTH_ALGORITHM dot11AuthAlgorithm;
    DOT11_CIPHER_ALGORITHM dot11CipherAlgorithm;
};

struct WLAN_CONNECTION_ATTRIBUTES {
    WLAN_INTERFACE_STATE isState;
    WLAN_CONNECTION_MODE wlanConnectionMode;
    WCHAR strProfileName[WLAN_MAX_NAME_LENGTH];
    WLAN_ASSOCIATION_ATTRIBUTES wlanAssociationAttributes;
    WLAN_SECURITY_ATTRIBUTES wlanSecurityAttributes;
};

struct WLAN_CONNECTION_PARAMETERS {
    WLAN_CONNECTION_MODE wlanConnectionMode;
    // Read according to wlanConnectionMode: a stored profile's name in profile mode, the XML text
    // itself in temporary-profile mode. In the discovery modes pDot11Ssid identifies the network
    // instead.
    LPCWSTR strProfile;
    DOT11_SSID *pDot11Ssid;
    DOT11_BSSID_LIST *pDesiredBssidList;
    DOT11_BSS_TYPE dot11BssType;
    DWORD dwFlags;
};

struct WLAN_NOTIFICATION_DATA {
    DWORD NotificationSource;
    DWORD NotificationCode;
    GUID InterfaceGuid;
    DWORD dwDataSize;
    // Cast only after checking NotificationSource, then NotificationCode, and that dwDataSize
    // covers the expected payload.
    PVOID pData;
};

// Payload of the auto-configuration module's connection notifications.
struct WLAN_CONNECTION_NOTIFICATION_DATA {
    WLAN_CONNECTION_MODE wlanConnectionMode;
    WCHAR strProfileName[WLAN_MAX_NAME_LENGTH];
    DOT11_SSID dot11Ssid;
    DOT11_BSS_TYPE dot11BssType;
    BOOL bSecurityEnabled;
    WLAN_REASON_CODE wlanReasonCode;
    DWORD dwFlags;
    // Start of variable-length text at offset 568; the payload can be longer than sizeof this
    // structure, so dwDataSize gives its real extent.
    WCHAR strProfileXml[1];
};

// Payload of the media-specific module's notifications.
struct WLAN_MSM_NOTIFICATION_DATA {
    WLAN_CONNECTION_MODE wlanConnectionMode;
    WCHAR strProfileName[WLAN_MAX_NAME_LENGTH];
    DOT11_SSID dot11Ssid;
    DOT11_BSS_TYPE dot11BssType;
    DOT11_MAC_ADDRESS dot11MacAddr;
    BOOL bSecurityEnabled;
    BOOL bFirstPeer;
    BOOL bLastPeer;
    WLAN_REASON_CODE wlanReasonCode;
};

typedef void(WINAPI *WLAN_NOTIFICATION_CALLBACK)(WLAN_NOTIFICATION_DATA *data, PVOID context);

// Both sides are built separately, so a changed width would shift fields without any link error.
// The totals include padding: DOT11_BSSID_LIST has 18 bytes of fields, rounded up to 20 by its
// 4-byte alignment.
static_assert(sizeof(DOT11_SSID) == 36, "DOT11_SSID width");
static_assert(sizeof(DOT11_BSSID_LIST) == 20, "DOT11_BSSID_LIST width");
static_assert(sizeof(WLAN_INTERFACE_INFO) == 532, "WLAN_INTERFACE_INFO width");
static_assert(sizeof(WLAN_AVAILABLE_NETWORK) == 628, "WLAN_AVAILABLE_NETWORK width");
static_assert(sizeof(WLAN_BSS_ENTRY) == 360, "WLAN_BSS_ENTRY width");
static_assert(sizeof(WLAN_CONNECTION_ATTRIBUTES) == 604, "WLAN_CONNECTION_ATTRIBUTES width");
static_assert(sizeof(WLAN_MSM_NOTIFICATION_DATA) == 580, "WLAN_MSM_NOTIFICATION_DATA width");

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
DWORD WINAPI WlanQueryInterface(HANDLE clientHandle, const GUID *interfaceGuid,
                                WLAN_INTF_OPCODE opCode, PVOID reserved, PDWORD dataSize,
                                PVOID *data, WLAN_OPCODE_VALUE_TYPE *valueType);
DWORD WINAPI WlanGetAvailableNetworkList(HANDLE clientHandle, const GUID *interfaceGuid,
                                         DWORD flags, PVOID reserved,
                                         WLAN_AVAILABLE_NETWORK_LIST **networkList);
DWORD WINAPI WlanGetNetworkBssList(HANDLE clientHandle, const GUID *interfaceGuid,
                                   const DOT11_SSID *ssid, DOT11_BSS_TYPE bssType,
                                   BOOL securityEnabled, PVOID reserved, WLAN_BSS_LIST **bssList);
// In Native WiFi flags works in both directions: WLAN_PROFILE_GET_PLAINTEXT_KEY on input asks for
// a readable key, and on return it describes the profile.
DWORD WINAPI WlanGetProfile(HANDLE clientHandle, const GUID *interfaceGuid, LPCWSTR profileName,
                            PVOID reserved, LPWSTR *profileXml, DWORD *flags,
                            DWORD *grantedAccess);
// ERROR_SUCCESS means only that the attempt was accepted. The outcome comes later as a
// notification, so register the callback before connecting.
DWORD WINAPI WlanConnect(HANDLE clientHandle, const GUID *interfaceGuid,
                         const WLAN_CONNECTION_PARAMETERS *parameters, PVOID reserved);
DWORD WINAPI WlanSetProfile(HANDLE clientHandle, const GUID *interfaceGuid, DWORD flags,
                            LPCWSTR profileXml, LPCWSTR allUserProfileSecurity, BOOL overwrite,
                            PVOID reserved, DWORD *reasonCode);
// Fills the caller's own buffer, whose size is given in WCHARs, not bytes; nothing is left to pass
// to WlanFreeMemory.
DWORD WINAPI WlanReasonCodeToString(DWORD reasonCode, DWORD bufferSize, WCHAR *stringBuffer,
                                    PVOID reserved);
}
