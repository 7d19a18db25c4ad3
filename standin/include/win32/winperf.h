// Performance data blocks as RegQueryValueExW on HKEY_PERFORMANCE_DATA
// returns them: the block header, object types, counter definitions,
// instances and counter blocks.
#pragma once

#include <windows.h>

// Describes a self-sized tree that a reader walks by byte lengths, not by sizeof. HeaderLength
// leads from the block to the first object, and an object's TotalByteLength leads to the next.
// Within an object, HeaderLength reaches the counter definitions and DefinitionLength the
// instances, each followed by its counter block.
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
    // Counted from the start of the PERF_COUNTER_BLOCK, so one definition locates its value in
    // every instance's block.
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
    // NumInstances is signed and holds this as -1; a single counter block then follows the
    // definitions directly.
    PERF_NO_INSTANCES = 0xFFFFFFFFu,
};
