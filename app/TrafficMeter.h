#pragma once

#include "platform/TrafficSnapshot.h"

// The arithmetic of the traffic meter, apart from where samples come from.
namespace TrafficMeter {
// Sums of the received and sent counters of every interface.
void totals(const TrafficSnapshot &sample, double *received, double *sent);
// Seconds between two samples: by the newer sample's time base when it
// moved forward and its frequency is positive, else exactly one.
double elapsedSeconds(qint64 previousTime, const TrafficSnapshot &sample);
// Bytes per second of a total that grew; a total that stayed or fell is 0.
double rate(double previousTotal, double total, double seconds);
} // namespace TrafficMeter
