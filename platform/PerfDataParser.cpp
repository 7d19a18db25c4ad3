/*
 * Walks a block of Windows performance data and extracts the name and the received and sent bytes
 * of each network interface. It finds the network object, then the definitions of its two
 * counters, and then uses those definitions to read the counter block of each instance. Offsets
 * and lengths come from the data itself, so they are checked against the size before memory is
 * read. On failure the interface list is left empty, though the time values may already be set.
 */
#include "platform/PerfDataParser.h"

#include <windows.h>
#include <winperf.h>

#include <cstring>

namespace {

// Objects and counters are matched by these title indexes, not by their names, which depend on the
// system language.
constexpr DWORD kNetworkObject = 510;
constexpr DWORD kBytesReceived = 264;
constexpr DWORD kBytesSent = 506;

// Offsets are summed in 64 bits, so no addition of 32-bit lengths wraps.
template <typename T>
bool readAt(const unsigned char *data, quint64 size, quint64 offset, T *out)
{
    // The first test protects the subtraction, which would wrap for an offset beyond the size.
    // With 100 bytes and an 8-byte T, offset 92 passes and 93 fails.
    if (offset > size || size - offset < sizeof(T))
        return false;
    // Copied rather than cast, because the offset need not be aligned for T.
    std::memcpy(out, data + offset, sizeof(T));
    return true;
}

bool readCounter(const unsigned char *data, quint64 size, quint64 blockStart, quint64 blockLength,
                 const PERF_COUNTER_DEFINITION &def, quint64 *value)
{
    const quint64 width = def.CounterSize == 4 ? 4 : 8;
    // The counter must also lie inside its own block: in a block of 40 bytes, 8 bytes at offset 32
    // fit, but at 36 they do not.
    if (quint64(def.CounterOffset) + width > blockLength)
        return false;
    if (width == 4) {
        quint32 v = 0;
        if (!readAt(data, size, blockStart + def.CounterOffset, &v))
            return false;
        *value = v;
        return true;
    }
    return readAt(data, size, blockStart + def.CounterOffset, value);
}

} // namespace

bool parseNetworkPerfData(const unsigned char *data, quint64 size, TrafficSnapshot &out)
{
    out.interfaces.clear();
    PERF_DATA_BLOCK head;
    if (!data || !readAt(data, size, 0, &head))
        return false;
    out.perfTime = head.PerfTime.QuadPart;
    out.perfFreq = head.PerfFreq.QuadPart;

    quint64 objectStart = head.HeaderLength;
    PERF_OBJECT_TYPE object;
    bool found = false;
    for (DWORD i = 0; i < head.NumObjectTypes; ++i) {
        if (!readAt(data, size, objectStart, &object))
            return false;
        if (object.ObjectNameTitleIndex == kNetworkObject) {
            found = true;
            break;
        }
        // A zero length names the same object again: the count could keep
        // the walk on it for billions of rounds.
        if (object.TotalByteLength == 0)
            return false;
        objectStart += object.TotalByteLength;
    }
    if (!found)
        return false;

    PERF_COUNTER_DEFINITION received{};
    PERF_COUNTER_DEFINITION sent{};
    bool haveReceived = false;
    bool haveSent = false;
    // The search stopped before moving on, so objectStart still points at the matching object.
    quint64 defStart = objectStart + object.HeaderLength;
    for (DWORD i = 0; i < object.NumCounters && !(haveReceived && haveSent); ++i) {
        PERF_COUNTER_DEFINITION def;
        if (!readAt(data, size, defStart, &def))
            return false;
        if (def.CounterNameTitleIndex == kBytesReceived) {
            received = def;
            haveReceived = true;
        } else if (def.CounterNameTitleIndex == kBytesSent) {
            sent = def;
            haveSent = true;
        }
        if (def.ByteLength == 0)
            break; // the same definition again: nothing more to find
        defStart += def.ByteLength;
    }
    if (!haveReceived || !haveSent)
        return false;

    QList<InterfaceTraffic> list;
    quint64 instanceStart = objectStart + object.DefinitionLength;
    // The count is signed: an object without instances has a negative one, and the loop then
    // leaves the list empty and the parse succeeds.
    for (LONG i = 0; i < object.NumInstances; ++i) {
        PERF_INSTANCE_DEFINITION instance;
        if (!readAt(data, size, instanceStart, &instance) || instance.NameLength < 2)
            return false;
        const quint64 nameStart = instanceStart + instance.NameOffset;
        // NameLength counts bytes including the terminator: "eth0" takes 10, and 10 / 2 - 1 gives
        // 4 characters. The minimum of 2 tested above keeps this from wrapping.
        const quint64 nameChars = instance.NameLength / 2 - 1;
        if (nameStart > size || (size - nameStart) / 2 < nameChars)
            return false;
        QString name(qsizetype(nameChars), Qt::Uninitialized);
        std::memcpy(name.data(), data + nameStart, nameChars * 2);

        const quint64 blockStart = instanceStart + instance.ByteLength;
        PERF_COUNTER_BLOCK block;
        // The minimum length also makes sure that the walk moves forward with each instance.
        if (!readAt(data, size, blockStart, &block) || block.ByteLength < sizeof(block))
            return false;
        InterfaceTraffic traffic;
        traffic.name = name;
        if (!readCounter(data, size, blockStart, block.ByteLength, received, &traffic.bytesReceived)
            || !readCounter(data, size, blockStart, block.ByteLength, sent, &traffic.bytesSent))
            return false;
        list.append(traffic);
        instanceStart = blockStart + block.ByteLength;
    }
    // Handed over only when each instance has been read, so a damaged one never leaves a partial
    // list.
    out.interfaces = list;
    return true;
}
