// Performance data: the network-interface object with its byte counters.
//
// World "traffic": {"source": "world"|"linux", "interfaces": [{"name",
// "received", "sent", "receivedPerSec", "sentPerSec"}], "since": ms,
// "counterSize": 8|4, "receivedFirst": bool, "error": code}. With rates the
// counters grow from "since" in the machine's time, so a meter sees the
// scripted byte rates whatever the time scale.
#include "standin/perfdata.h"

#include "standin/machine.h"
#include "standin/src/wide.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTextStream>

#include <cstring>

namespace standin {

namespace {

// Title indexes, the numbers by which a reader finds an object or counter in the data.
// networkObject() derives each help index as the title index plus one.
constexpr DWORD kNetworkObject = 510;
constexpr DWORD kBytesReceived = 264;
constexpr DWORD kBytesSent = 506;
constexpr DWORD kBytesTotal = 388;
constexpr DWORD kPacketsPerSec = 400;
constexpr DWORD kProcessorObject = 238;
constexpr qint64 kPerfFreq = 10000000; // ticks per second

// Copies the raw bytes of a structure, so callers clear it first where it has fields they do not
// set.
void appendPod(QByteArray &out, const void *data, size_t size)
{
    out.append(static_cast<const char *>(data), qsizetype(size));
}

// Pads with zeros relative to `from`, not to the start of the buffer: with from 100 and size 130,
// two bytes are added to make the part 32 long.
void align8(QByteArray &out, int from)
{
    while ((out.size() - from) % 8)
        out.append('\0');
}

QByteArray otherObject(qint64 perfTime)
{
    // A processor-like object without instances: one 8-byte counter.
    PERF_OBJECT_TYPE obj;
    std::memset(&obj, 0, sizeof(obj));
    PERF_COUNTER_DEFINITION def;
    std::memset(&def, 0, sizeof(def));
    def.ByteLength = sizeof(def);
    def.CounterNameTitleIndex = 6;
    def.CounterType = PERF_COUNTER_BULK_COUNT;
    def.CounterSize = 8;
    def.CounterOffset = 8;
    obj.HeaderLength = sizeof(obj);
    obj.DefinitionLength = sizeof(obj) + sizeof(def);
    obj.ObjectNameTitleIndex = kProcessorObject;
    obj.NumCounters = 1;
    obj.NumInstances = LONG(PERF_NO_INSTANCES);
    obj.PerfTime.QuadPart = perfTime;
    obj.PerfFreq.QuadPart = kPerfFreq;
    QByteArray body;
    // The 16 bytes are the 4-byte length word, 4 bytes of padding and the 8-byte value, which
    // therefore sits at the CounterOffset of 8 given above.
    PERF_COUNTER_BLOCK block = {16};
    appendPod(body, &block, sizeof(block));
    body.append(4, '\0');
    const quint64 value = 12345;
    appendPod(body, &value, sizeof(value));
    obj.TotalByteLength = DWORD(obj.DefinitionLength + body.size());
    QByteArray out;
    appendPod(out, &obj, sizeof(obj));
    appendPod(out, &def, sizeof(def));
    out += body;
    return out;
}

// Lays out the object header, the counter definitions, and then for each interface an instance
// definition with its name followed by a counter block. The list of definitions is fixed first,
// because the offsets, the block length and the values written per interface all follow its order.
QByteArray networkObject(const QList<PerfInterface> &interfaces, qint64 perfTime, const PerfLayout &layout)
{
    struct Def
    {
        DWORD index;
        DWORD size;
    };
    // Sizes other than 4 fall back to 8. Only the received and sent counters follow this setting;
    // the total stays at 8 bytes and the packet counter at 4.
    const DWORD byteSize = layout.counterSize == 4 ? 4 : 8;
    QList<Def> defs;
    if (layout.receivedFirst && layout.withReceived)
        defs.append({kBytesReceived, byteSize});
    defs.append({kBytesTotal, 8});
    defs.append({kPacketsPerSec, 4});
    if (!layout.receivedFirst && layout.withReceived)
        defs.append({kBytesReceived, byteSize});
    if (layout.withSent)
        defs.append({kBytesSent, byteSize});

    // Counter block: its length word, then each counter at its offset.
    QList<DWORD> offsets;
    // Eight-byte counters are moved up to a multiple of 8. With 8-byte sizes and received after
    // the packets, the total lands at 8, packets at 16, received at 24 (20 rounded up) and sent at
    // 32, which gives a block of 40 bytes.
    DWORD offset = sizeof(PERF_COUNTER_BLOCK);
    for (const Def &d : defs) {
        if (d.size == 8 && offset % 8)
            offset += 8 - offset % 8;
        offsets.append(offset);
        offset += d.size;
    }
    const DWORD blockLength = (offset + 7) / 8 * 8;

    QByteArray out;
    PERF_OBJECT_TYPE obj;
    std::memset(&obj, 0, sizeof(obj));
    obj.HeaderLength = sizeof(obj);
    // Also the distance from the object's start to its first instance, so it must cover exactly
    // the header and the definitions appended below.
    obj.DefinitionLength = DWORD(sizeof(obj) + defs.size() * sizeof(PERF_COUNTER_DEFINITION));
    obj.ObjectNameTitleIndex = kNetworkObject;
    obj.ObjectHelpTitleIndex = kNetworkObject + 1;
    obj.DetailLevel = 100;
    obj.NumCounters = DWORD(defs.size());
    obj.DefaultCounter = 0;
    obj.NumInstances = LONG(interfaces.size());
    obj.PerfTime.QuadPart = perfTime;
    obj.PerfFreq.QuadPart = kPerfFreq;
    appendPod(out, &obj, sizeof(obj));
    for (int i = 0; i < defs.size(); ++i) {
        PERF_COUNTER_DEFINITION def;
        std::memset(&def, 0, sizeof(def));
        def.ByteLength = sizeof(def);
        def.CounterNameTitleIndex = defs.at(i).index;
        def.CounterHelpTitleIndex = defs.at(i).index + 1;
        def.DetailLevel = 100;
        // The type must agree with the width: PERF_COUNTER_COUNTER is a 32-bit counter and
        // PERF_COUNTER_BULK_COUNT a 64-bit one. Both carry running totals from which the reader
        // works out a rate using two samples.
        def.CounterType = defs.at(i).size == 4 ? PERF_COUNTER_COUNTER : PERF_COUNTER_BULK_COUNT;
        def.CounterSize = defs.at(i).size;
        def.CounterOffset = offsets.at(i);
        appendPod(out, &def, sizeof(def));
    }
    for (int n = 0; n < interfaces.size(); ++n) {
        const PerfInterface &pi = interfaces.at(n);
        const std::u16string name = pi.name.toStdU16String();
        // Counted in bytes of UTF-16 including the terminating zero: "eth0" takes (4 + 1) * 2 =
        // 10.
        const DWORD nameBytes = DWORD((name.size() + 1) * 2);
        PERF_INSTANCE_DEFINITION inst;
        std::memset(&inst, 0, sizeof(inst));
        inst.NameOffset = sizeof(inst);
        inst.NameLength = nameBytes;
        inst.UniqueID = LONG(PERF_NO_INSTANCES);
        // A reader adds this length to find the counter block, so it has to equal what align8()
        // leaves below. For "eth0" with a 24-byte definition, 34 bytes round up to 40.
        inst.ByteLength = (DWORD(sizeof(inst)) + nameBytes + 7) / 8 * 8;
        const int instStart = out.size();
        appendPod(out, &inst, sizeof(inst));
        appendPod(out, name.c_str(), nameBytes);
        align8(out, instStart);

        // Zero-filled, so the gaps left by alignment hold no stray bytes.
        QByteArray counters(int(blockLength), '\0');
        const PERF_COUNTER_BLOCK cb = {blockLength};
        std::memcpy(counters.data(), &cb, sizeof(cb));
        for (int i = 0; i < defs.size(); ++i) {
            // The packet counter has no branch below and so reads as 0.
            quint64 v = 0;
            if (defs.at(i).index == kBytesReceived)
                v = pi.bytesReceived;
            else if (defs.at(i).index == kBytesSent)
                v = pi.bytesSent;
            else if (defs.at(i).index == kBytesTotal)
                v = pi.bytesReceived + pi.bytesSent;
            // Keeps the low 32 bits, so a narrow counter wraps as a real one does: 4294967301 is
            // written as 5.
            if (defs.at(i).size == 4) {
                const quint32 v32 = quint32(v);
                std::memcpy(counters.data() + offsets.at(i), &v32, 4);
            } else {
                std::memcpy(counters.data() + offsets.at(i), &v, 8);
            }
        }
        out += counters;
    }
    // The total is known only now. The pointer is taken after the last append, since appending may
    // move the buffer.
    PERF_OBJECT_TYPE *head = reinterpret_cast<PERF_OBJECT_TYPE *>(out.data());
    head->TotalByteLength = DWORD(out.size());
    return out;
}

// Reads the running totals of the host's interfaces. A file that cannot be opened gives an empty
// list, which leads to a network object without instances.
QList<PerfInterface> linuxInterfaces()
{
    QList<PerfInterface> out;
    QFile f(QStringLiteral("/proc/net/dev"));
    if (!f.open(QIODevice::ReadOnly))
        return out;
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (const QByteArray &line : lines) {
        // The two heading lines contain no colon and drop out here.
        const int colon = line.indexOf(':');
        if (colon < 0)
            continue;
        // The text is cut at the colon, not at a space, because a number may follow it directly.
        // The receive side has eight columns, so field 0 is the bytes received and field 8 the
        // bytes sent.
        const QList<QByteArray> fields = line.mid(colon + 1).simplified().split(' ');
        if (fields.size() < 9)
            continue;
        PerfInterface pi;
        pi.name = QString::fromLatin1(line.left(colon).trimmed());
        pi.bytesReceived = fields.at(0).toULongLong();
        pi.bytesSent = fields.at(8).toULongLong();
        out.append(pi);
    }
    return out;
}

QList<PerfInterface> worldInterfaces(const QJsonObject &traffic, qint64 now)
{
    QList<PerfInterface> out;
    const double since = traffic.value(QStringLiteral("since")).toDouble(0);
    // Real milliseconds become seconds of the machine's time. With since 1000, now 11000 and a
    // time scale of 10, one second has passed, so 500 received at 200 per second reads 700. A
    // start that is missing, zero or in the future leaves the counters at their base values.
    const double seconds = since > 0 && now > since ? (double(now) - since) / 1000.0 / timeScale() : 0.0;
    for (const QJsonValue &v : traffic.value(QStringLiteral("interfaces")).toArray()) {
        const QJsonObject o = v.toObject();
        PerfInterface pi;
        pi.name = o.value(QStringLiteral("name")).toString();
        pi.bytesReceived = quint64(o.value(QStringLiteral("received")).toDouble(0)
                                   + o.value(QStringLiteral("receivedPerSec")).toDouble(0) * seconds);
        pi.bytesSent = quint64(o.value(QStringLiteral("sent")).toDouble(0)
                               + o.value(QStringLiteral("sentPerSec")).toDouble(0) * seconds);
        out.append(pi);
    }
    return out;
}

// Returns 0 on success, 1 when the world could not be changed and 2 for wrong arguments, after
// printing the usage.
int ctlTraffic(const QStringList &args, QTextStream &out)
{
    const QString usage = QStringLiteral(
        "usage: traffic linux | world | add NAME RECEIVED SENT [RX_PER_S TX_PER_S] | clear\n");
    if (args.isEmpty()) {
        out << usage;
        return 2;
    }
    const QString cmd = args.at(0);
    bool ok = false;
    if (cmd == QLatin1String("linux") || cmd == QLatin1String("world")) {
        ok = World::set(QStringLiteral("traffic.source"), cmd);
    } else if (cmd == QLatin1String("clear")) {
        // Empties the list only; the source and the start time stay as they are.
        ok = World::set(QStringLiteral("traffic.interfaces"), QJsonArray());
    } else if (cmd == QLatin1String("add") && (args.size() == 4 || args.size() == 6)) {
        QJsonObject i{{QStringLiteral("name"), args.at(1)},
                      {QStringLiteral("received"), args.at(2).toDouble()},
                      {QStringLiteral("sent"), args.at(3).toDouble()}};
        // The rates come as a pair or not at all; without them the counters stand still.
        if (args.size() == 6) {
            i.insert(QStringLiteral("receivedPerSec"), args.at(4).toDouble());
            i.insert(QStringLiteral("sentPerSec"), args.at(5).toDouble());
        }
        // The list is read, extended and written back within one update, together with the start
        // time. That start is shared by all interfaces and kept once set, so a later "add" does
        // not restart the growth of the earlier ones.
        ok = World::update([&](QJsonObject &doc) {
            QJsonArray list = World::valueAt(doc, QStringLiteral("traffic.interfaces")).toArray();
            list.append(i);
            World::setValueAt(doc, QStringLiteral("traffic.interfaces"), list);
            if (World::valueAt(doc, QStringLiteral("traffic.since")).isUndefined())
                World::setValueAt(doc, QStringLiteral("traffic.since"), double(nowMs()));
        });
    } else {
        out << usage;
        return 2;
    }
    return ok ? 0 : 1;
}

// The initialiser registers the command when the program's static objects are set up, so no other
// code has to call it.
const bool g_ctl = registerCtlCommand(
    {QStringLiteral("traffic"),
     QStringLiteral("linux|world|clear|add NAME RECEIVED SENT [RX_PER_S TX_PER_S]   interface byte counters"),
     ctlTraffic});

} // namespace

// Puts the data block header and the system name in front of the objects the layout asks for. With
// neither object wanted, the result is a valid header that announces zero object types.
QByteArray buildNetworkPerfData(const QList<PerfInterface> &interfaces, qint64 perfTime, qint64 perfFreq,
                                const PerfLayout &layout)
{
    (void)g_ctl;
    QList<QByteArray> objects;
    if (layout.otherObjectFirst)
        objects.append(otherObject(perfTime));
    if (layout.withNetworkObject)
        objects.append(networkObject(interfaces, perfTime, layout));

    const std::u16string system = u"SIMPC";
    PERF_DATA_BLOCK head;
    std::memset(&head, 0, sizeof(head));
    // The signature is four UTF-16 units without a terminating zero.
    const char16_t sig[4] = {u'P', u'E', u'R', u'F'};
    std::memcpy(head.Signature, sig, sizeof(sig));
    head.LittleEndian = 1;
    head.Version = 1;
    head.Revision = 1;
    head.NumObjectTypes = DWORD(objects.size());
    head.DefaultObject = LONG(kProcessorObject);
    head.PerfTime.QuadPart = perfTime;
    head.PerfFreq.QuadPart = perfFreq;
    // This field counts units of 100 ns, which is also the length of one tick at kPerfFreq, so the
    // same number fits when the caller passes that frequency.
    head.PerfTime100nSec.QuadPart = perfTime;
    head.SystemNameLength = DWORD((system.size() + 1) * 2);
    head.SystemNameOffset = sizeof(head);
    // The first object is found at this offset, so it must match the padding that align8() adds
    // after the name.
    head.HeaderLength = (DWORD(sizeof(head)) + head.SystemNameLength + 7) / 8 * 8;

    QByteArray out;
    appendPod(out, &head, sizeof(head));
    appendPod(out, system.c_str(), head.SystemNameLength);
    align8(out, 0);
    for (const QByteArray &o : objects)
        out += o;
    // Filled in last, once the size is final and the buffer no longer moves.
    reinterpret_cast<PERF_DATA_BLOCK *>(out.data())->TotalByteLength = DWORD(out.size());
    return out;
}

} // namespace standin

using namespace standin;

extern "C" {

// Builds the data afresh from the world on each call, so two calls some time apart give a meter
// the two samples it needs.
LONG WINAPI RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD dataSize)
{
    if (key != HKEY_PERFORMANCE_DATA)
        return LONG(ERROR_FILE_NOT_FOUND); // the machine has no other registry
    if (!dataSize)
        return LONG(ERROR_INVALID_PARAMETER);
    const QJsonObject traffic = World::get(QStringLiteral("traffic")).toObject();
    // A scripted error replaces the data altogether; zero or a missing value means none.
    if (const int error = traffic.value(QStringLiteral("error")).toInt(0))
        return LONG(error);
    const QString name = fromWide(valueName);
    const qint64 now = nowMs();
    // Divided by the time scale just as worldInterfaces() does with its seconds, so bytes and time
    // grow together. At scale 10, 10000 real milliseconds add 10000000 ticks, one second, and one
    // second's worth of scripted bytes.
    const qint64 perfTime = qint64(double(now) * (double(kPerfFreq) / 1000.0) / timeScale());
    // Another or missing source falls back to the interfaces listed in the world.
    const bool fromLinux = traffic.value(QStringLiteral("source")).toString() == QLatin1String("linux");
    PerfLayout layout;
    layout.counterSize = traffic.value(QStringLiteral("counterSize")).toInt(8);
    layout.receivedFirst = traffic.value(QStringLiteral("receivedFirst")).toBool(false);
    // Object 510 is there when it is asked for, or for the whole set.
    layout.withNetworkObject = name.split(QLatin1Char(' ')).contains(QStringLiteral("510"))
                               || name.compare(QLatin1String("Global"), Qt::CaseInsensitive) == 0;
    const QByteArray block = buildNetworkPerfData(fromLinux ? linuxInterfaces() : worldInterfaces(traffic, now),
                                                  perfTime, kPerfFreq, layout);
    if (type)
        *type = REG_BINARY;
    // A null buffer is answered like one that is too small. The size is left untouched, so a
    // caller has to retry with larger buffers until one fits.
    if (!data || *dataSize < DWORD(block.size())) {
        // Performance data does not tell the size it needs.
        return LONG(ERROR_MORE_DATA);
    }
    std::memcpy(data, block.constData(), size_t(block.size()));
    *dataSize = DWORD(block.size());
    return LONG(ERROR_SUCCESS);
}

// There is nothing to free: the performance key is a predefined handle, and RegQueryValueExW()
// answers for no other.
LONG WINAPI RegCloseKey(HKEY key)
{
    return key == HKEY_PERFORMANCE_DATA ? LONG(ERROR_SUCCESS) : LONG(ERROR_INVALID_HANDLE);
}

} // extern "C"
