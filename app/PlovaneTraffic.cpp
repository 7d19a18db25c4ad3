// Traffic meter: the summed interface byte counters, sampled once a second,
// turned into two byte rates.
#include "Plovane.h"

#include <Bean.h>
#include <System.h>

void Plovane::sampleNetworkCounters()
{
    if (m_bean && m_bean->system())
        m_bean->system()->trafficSnapshot(m_traffic);
    else
        m_traffic.interfaces.clear();
    m_totalReceived = 0;
    m_totalSent = 0;
    for (const InterfaceTraffic &traffic : qAsConst(m_traffic.interfaces)) {
        m_totalReceived += double(traffic.bytesReceived);
        m_totalSent += double(traffic.bytesSent);
    }
}

void Plovane::calcNetworkPerf()
{
    const qint64 previousTime = m_traffic.perfTime;
    const double previousReceived = m_totalReceived;
    const double previousSent = m_totalSent;

    sampleNetworkCounters();

    // A total that stayed or fell (an interface gone, a counter reset) is
    // no traffic.
    const double received = m_totalReceived > previousReceived ? m_totalReceived - previousReceived : 0;
    const double sent = m_totalSent > previousSent ? m_totalSent - previousSent : 0;
    // A time base without a positive frequency tells nothing: one second.
    double seconds = 1;
    if (m_traffic.perfTime > previousTime && m_traffic.perfFreq > 0)
        seconds = (double(m_traffic.perfTime) - double(previousTime)) / double(m_traffic.perfFreq);
    if (!(seconds > 0))
        seconds = 1;

    const double incoming = received / seconds;
    if (incoming != m_incomingBPS) {
        m_incomingBPS = incoming;
        emit incomingBPSChanged();
    }
    const double outgoing = sent / seconds;
    if (outgoing != m_outgoingBPS) {
        m_outgoingBPS = outgoing;
        emit outgoingBPSChanged();
    }
}
