#pragma once

#include "platform/TrafficSnapshot.h"

#include <QtGlobal>

// Reads the network-interface object (510) with its byte counters (264
// received, 506 sent) out of a performance data block of `size` bytes.
// Every offset is checked against the size: data that points outside the
// block, or that lacks the object or a counter, leaves the list empty and
// gives false. The time fields are set whenever the block header is whole.
bool parseNetworkPerfData(const unsigned char *data, quint64 size, TrafficSnapshot &out);
