// The walk of the performance data block on any bytes as the registry's
// answer. The first byte picks the mode: odd, the rest is the answer itself;
// even, the rest describes interfaces that the simulated machine lays out as
// a block, which the walk must read back exactly.
#include "fuzz/FuzzCheck.h"

#include "platform/PerfDataParser.h"

#include <standin/perfdata.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

// Reads past the end yield zero bytes, so an input of any length describes a whole layout and no
// read leaves the buffer.
class Reader
{
public:
    Reader(const uint8_t *data, size_t size) : m_data(data), m_size(size) {}
    bool atEnd() const { return m_pos >= m_size; }
    uint8_t byte() { return atEnd() ? 0 : m_data[m_pos++]; }
    // The first byte is the highest: 01 02 03 followed by the end of the input gives
    // 0x0102030000000000.
    quint64 u64()
    {
        quint64 v = 0;
        for (int i = 0; i < 8; ++i)
            v = (v << 8) | byte();
        return v;
    }
    // The length byte is reduced to 0..maxChars: with maxChars 40, a byte of 45 gives 45 % 41 = 4
    // characters, fewer if the input ends first. The code units are not filtered, so names can
    // hold NULs and lone surrogates.
    QString text(int maxChars)
    {
        const int n = byte() % (maxChars + 1);
        QString s;
        for (int i = 0; i < n && !atEnd(); ++i)
            s += QChar(char16_t((byte() << 8) | byte()));
        return s;
    }

private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_pos = 0;
};

void walkRaw(const uint8_t *data, size_t size)
{
    // A copy of exactly the answer's size, so that a read past it is caught.
    std::unique_ptr<unsigned char[]> exact(new unsigned char[size ? size : 1]);
    if (size)
        std::memcpy(exact.get(), data, size);
    TrafficSnapshot out;
    // An entry left from before the call shows whether a failed parse empties the list.
    out.interfaces.append(InterfaceTraffic{QStringLiteral("stale"), 1, 1});
    const bool ok = parseNetworkPerfData(size ? exact.get() : nullptr, size, out);
    if (!ok)
        FUZZ_CHECK(out.interfaces.isEmpty());
    // A name of n UTF-16 units takes 2n bytes, so it cannot need more than the whole answer holds.
    for (const InterfaceTraffic &t : out.interfaces)
        FUZZ_CHECK(quint64(t.name.size()) * 2 <= size);
}

void roundTrip(const uint8_t *data, size_t size)
{
    Reader in(data, size);
    const uint8_t shape = in.byte();
    standin::PerfLayout layout;
    layout.counterSize = (shape & 1) ? 4 : 8;
    // The "with" bits are inverted, so a shape of 0 is a complete block with 8-byte counters; 0x05
    // gives 4-byte counters and leaves out the received one.
    layout.receivedFirst = shape & 2;
    layout.withReceived = !(shape & 4);
    layout.withSent = !(shape & 8);
    layout.otherObjectFirst = shape & 16;
    layout.withNetworkObject = !(shape & 32);
    const qint64 perfTime = qint64(in.u64());
    const qint64 perfFreq = qint64(in.u64());
    QList<standin::PerfInterface> interfaces;
    const int count = in.byte() % 9;
    for (int i = 0; i < count; ++i) {
        standin::PerfInterface pi;
        pi.name = in.text(40);
        pi.bytesReceived = in.u64();
        pi.bytesSent = in.u64();
        interfaces.append(pi);
    }
    const QByteArray block = standin::buildNetworkPerfData(interfaces, perfTime, perfFreq, layout);
    // QByteArray keeps a terminator behind its data, which would hide a read one byte too far;
    // this copy has none.
    std::unique_ptr<unsigned char[]> exact(new unsigned char[size_t(block.size())]);
    std::memcpy(exact.get(), block.constData(), size_t(block.size()));
    TrafficSnapshot out;
    const bool ok = parseNetworkPerfData(exact.get(), quint64(block.size()), out);
    const bool complete = layout.withNetworkObject && layout.withReceived && layout.withSent;
    FUZZ_CHECK(ok == complete);
    // Both times must come back even when the parse fails for a missing object or counter, hence
    // the check before the early return.
    FUZZ_CHECK(out.perfTime == perfTime && out.perfFreq == perfFreq);
    if (!complete) {
        FUZZ_CHECK(out.interfaces.isEmpty());
        return;
    }
    FUZZ_CHECK(out.interfaces.size() == interfaces.size());
    // A 4-byte counter keeps the low 32 bits: 0x100000005 is read back as 5.
    const quint64 mask = layout.counterSize == 4 ? 0xffffffffull : ~0ull;
    for (int i = 0; i < interfaces.size(); ++i) {
        FUZZ_CHECK(out.interfaces.at(i).name == interfaces.at(i).name);
        FUZZ_CHECK(out.interfaces.at(i).bytesReceived == (interfaces.at(i).bytesReceived & mask));
        FUZZ_CHECK(out.interfaces.at(i).bytesSent == (interfaces.at(i).bytesSent & mask));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    if (data[0] & 1)
        walkRaw(data + 1, size - 1);
    else
        roundTrip(data + 1, size - 1);
    return 0;
}
