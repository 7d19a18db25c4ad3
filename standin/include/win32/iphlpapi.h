// The IP Helper API of the simulated machine. The system loads it at run
// time by name ("iphlpapi"); the functions are served by the stand-in.
#pragma once

#include <windows.h>

enum : DWORD {
    MAX_ADAPTER_NAME_LENGTH = 256,
    MAX_ADAPTER_DESCRIPTION_LENGTH = 128,
    MAX_ADAPTER_ADDRESS_LENGTH = 8,
    MAXLEN_PHYSADDR = 8,
    MIB_IF_TYPE_ETHERNET = 6,
    IF_TYPE_IEEE80211 = 71,
    ERROR_BUFFER_OVERFLOW = 111,
    ERROR_NO_DATA = 232,
};

struct IP_ADDRESS_STRING {
    char String[16];
};
typedef IP_ADDRESS_STRING IP_MASK_STRING;

struct IP_ADDR_STRING {
    IP_ADDR_STRING *Next;
    IP_ADDRESS_STRING IpAddress;
    IP_MASK_STRING IpMask;
    DWORD Context;
};
typedef IP_ADDR_STRING *PIP_ADDR_STRING;

struct IP_ADAPTER_INFO {
    IP_ADAPTER_INFO *Next;
    DWORD ComboIndex;
    char AdapterName[MAX_ADAPTER_NAME_LENGTH + 4];
    char Description[MAX_ADAPTER_DESCRIPTION_LENGTH + 4];
    UINT AddressLength;
    BYTE Address[MAX_ADAPTER_ADDRESS_LENGTH];
    DWORD Index;
    UINT Type;
    UINT DhcpEnabled;
    PIP_ADDR_STRING CurrentIpAddress;
    IP_ADDR_STRING IpAddressList;
    IP_ADDR_STRING GatewayList;
    IP_ADDR_STRING DhcpServer;
    BOOL HaveWins;
    IP_ADDR_STRING PrimaryWinsServer;
    IP_ADDR_STRING SecondaryWinsServer;
    int64_t LeaseObtained;
    int64_t LeaseExpires;
};
typedef IP_ADAPTER_INFO *PIP_ADAPTER_INFO;

struct MIB_IPNETROW {
    DWORD dwIndex;
    DWORD dwPhysAddrLen;
    BYTE bPhysAddr[MAXLEN_PHYSADDR];
    DWORD dwAddr;
    DWORD dwType;
};
struct MIB_IPNETTABLE {
    DWORD dwNumEntries;
    MIB_IPNETROW table[1];
};
typedef MIB_IPNETTABLE *PMIB_IPNETTABLE;

// Signatures of the functions as the system takes them from the module.
typedef DWORD(WINAPI *GetAdaptersInfoFn)(PIP_ADAPTER_INFO adapterInfo, ULONG *outBufLen);
typedef DWORD(WINAPI *NotifyAddrChangeFn)(HANDLE *handle, LPOVERLAPPED overlapped);
typedef BOOL(WINAPI *CancelIPChangeNotifyFn)(LPOVERLAPPED overlapped);
typedef DWORD(WINAPI *GetIpNetTableFn)(PMIB_IPNETTABLE table, ULONG *size, BOOL order);

extern "C" {
DWORD WINAPI GetAdaptersInfo(PIP_ADAPTER_INFO adapterInfo, ULONG *outBufLen);
// With an overlapped record: returns ERROR_IO_PENDING and sets the record's
// event on the next change of any address of the machine.
DWORD WINAPI NotifyAddrChange(HANDLE *handle, LPOVERLAPPED overlapped);
BOOL WINAPI CancelIPChangeNotify(LPOVERLAPPED overlapped);
DWORD WINAPI GetIpNetTable(PMIB_IPNETTABLE table, ULONG *size, BOOL order);
}
