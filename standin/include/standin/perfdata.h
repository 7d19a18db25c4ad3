// The stand-in's side of performance data: RegQueryValueExW on
// HKEY_PERFORMANCE_DATA returns a data block with the network-interface
// object (510) and its byte counters, from the world's "traffic" section or
// from the Linux interface statistics; this builds such blocks.
#pragma once

#include <windows.h>
#include <winperf.h>

#include <QByteArray>
#include <QList>
#include <QString>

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
