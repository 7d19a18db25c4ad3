// A count of the objects that a piece of code leaves alive: every QObject
// created on the calling thread is tracked from its construction to its
// destruction through Qt's object hooks, so a test can tell that an
// operation left no sub-operation, network reply or running timer behind.
#pragma once

struct ObjectCensusCounts
{
    int ops = 0;          // AsyncOp and derived
    int replies = 0;      // QNetworkReply
    int activeTimers = 0; // QTimer that is running

    bool operator==(const ObjectCensusCounts &o) const
    {
        return ops == o.ops && replies == o.replies && activeTimers == o.activeTimers;
    }
    bool operator!=(const ObjectCensusCounts &o) const { return !(*this == o); }
};

namespace ObjectCensus {
// Installs the hooks once; false when this Qt build has none.
bool install();
// The live objects created on the calling thread.
ObjectCensusCounts count();
} // namespace ObjectCensus
