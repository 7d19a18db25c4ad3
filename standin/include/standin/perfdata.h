// Performance data of the simulated machine: RegQueryValueExW on
// HKEY_PERFORMANCE_DATA returns a data block with the network-interface
// object (510) and its byte counters, from the world's "traffic" section or
// from the Linux interface statistics.
#pragma once

#include "standin/win32.h"

#include <QByteArray>
#include <QList>
#include <QString>

struct LARGE_INTEGER {
    LONGLONG QuadPart;
};

struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};

struct PERF_DATA_BLOCK {
    WCHAR Signature[4]; // "PERF"
    DWORD LittleEndian;
    DWORD Version;
    DWORD Revision;
    DWORD TotalByteLength;
    DWORD HeaderLength;
    DWORD NumObjectTypes;
    LONG DefaultObject;
    SYSTEMTIME SystemTime;
    LARGE_INTEGER PerfTime;
    LARGE_INTEGER PerfFreq;
    LARGE_INTEGER PerfTime100nSec;
    DWORD SystemNameLength;
    DWORD SystemNameOffset;
};

struct PERF_OBJECT_TYPE {
    DWORD TotalByteLength;
    DWORD DefinitionLength;
    DWORD HeaderLength;
    DWORD ObjectNameTitleIndex;
    DWORD ObjectNameTitle;
    DWORD ObjectHelpTitleIndex;
    DWORD ObjectHelpTitle;
    DWORD DetailLevel;
    DWORD NumCounters;
    LONG DefaultCounter;
    LONG NumInstances;
    DWORD CodePage;
    LARGE_INTEGER PerfTime;
    LARGE_INTEGER PerfFreq;
};

struct PERF_COUNTER_DEFINITION {
    DWORD ByteLength;
    DWORD CounterNameTitleIndex;
    DWORD CounterNameTitle;
    DWORD CounterHelpTitleIndex;
    DWORD CounterHelpTitle;
    LONG DefaultScale;
    DWORD DetailLevel;
    DWORD CounterType;
    DWORD CounterSize;
    DWORD CounterOffset;
};

struct PERF_INSTANCE_DEFINITION {
    DWORD ByteLength;
    DWORD ParentObjectTitleIndex;
    DWORD ParentObjectInstance;
    LONG UniqueID;
    DWORD NameOffset;
    DWORD NameLength; // bytes, with the terminating zero
};

struct PERF_COUNTER_BLOCK {
    DWORD ByteLength;
};

enum : DWORD {
    PERF_COUNTER_COUNTER = 0x10410400,   // 4-byte rate
    PERF_COUNTER_BULK_COUNT = 0x10410500, // 8-byte rate
    PERF_NO_INSTANCES = 0xFFFFFFFFu,
    REG_BINARY = 3,
};

#define HKEY_PERFORMANCE_DATA (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000004u)))

extern "C" {
LONG WINAPI RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                             LPDWORD dataSize);
LONG WINAPI RegCloseKey(HKEY key);
}

namespace standin {

// One network interface as the performance data shows it.
struct PerfInterface
{
    QString name;
    quint64 bytesReceived = 0;
    quint64 bytesSent = 0;
};

// How the block is laid out; the defaults are what the machine returns.
struct PerfLayout
{
    int counterSize = 8;         // 4: the two byte counters are 4 bytes wide
    bool receivedFirst = false;  // bytes received is the first counter definition
    bool withReceived = true;    // counter 264 present
    bool withSent = true;        // counter 506 present
    bool otherObjectFirst = true; // another object precedes 510
    bool withNetworkObject = true;
};

// A performance data block as RegQueryValueExW returns it.
QByteArray buildNetworkPerfData(const QList<PerfInterface> &interfaces, qint64 perfTime, qint64 perfFreq,
                                const PerfLayout &layout = PerfLayout());

} // namespace standin
