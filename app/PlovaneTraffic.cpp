// Traffic meter: the summed interface byte counters, sampled once a second,
// turned into two byte rates.
#include "app/Plovane.h"

#include "app/TrafficMeter.h"

#include "router/Bean.h"
#include "platform/System.h"

namespace TrafficMeter {

void totals(const TrafficSnapshot &sample, double *received, double *sent)
{
    *received = 0;
    *sent = 0;
    for (const InterfaceTraffic &traffic : sample.interfaces) {
        *received += double(traffic.bytesReceived);
        *sent += double(traffic.bytesSent);
    }
}

// Divides counter ticks by their frequency: 2500000 ticks at 1000000 per second give 2.5. A
// counter that did not advance or a frequency of 0 or less gives 1, so rate() never divides by
// zero.
double elapsedSeconds(qint64 previousTime, const TrafficSnapshot &sample)
{
    if (sample.perfTime <= previousTime || sample.perfFreq <= 0)
        return 1;
    const double seconds = (double(sample.perfTime) - double(previousTime)) / double(sample.perfFreq);
    return seconds > 0 ? seconds : 1;
}

// Growth from 5000 to 8000 over 2 seconds gives 1500; a fall from 8000 to 100 gives 0.
double rate(double previousTotal, double total, double seconds)
{
    // An interface removed or a counter reset is no traffic.
    return total > previousTotal ? (total - previousTotal) / seconds : 0;
}

} // namespace TrafficMeter

void Plovane::sampleNetworkCounters()
{
    // Without a system object the cleared list makes both totals 0, so the rates fall to 0 as
    // well.
    if (m_bean && m_bean->system())
        m_bean->system()->trafficSnapshot(m_traffic);
    else
        m_traffic.interfaces.clear();
    TrafficMeter::totals(m_traffic, &m_totalReceived, &m_totalSent);
}

void Plovane::calcNetworkPerf()
{
    // Copied before sampling, because sampleNetworkCounters overwrites all three members.
    const qint64 previousTime = m_traffic.perfTime;
    const double previousReceived = m_totalReceived;
    const double previousSent = m_totalSent;

    sampleNetworkCounters();

    const double seconds = TrafficMeter::elapsedSeconds(previousTime, m_traffic);
    const double incoming = TrafficMeter::rate(previousReceived, m_totalReceived, seconds);
    // Exact comparison is enough here: an idle link keeps giving 0 and emits nothing.
    if (incoming != m_incomingBPS) {
        m_incomingBPS = incoming;
        emit incomingBPSChanged();
    }
    const double outgoing = TrafficMeter::rate(previousSent, m_totalSent, seconds);
    if (outgoing != m_outgoingBPS) {
        m_outgoingBPS = outgoing;
        emit outgoingBPSChanged();
    }
}
