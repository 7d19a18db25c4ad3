#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

// One interface's running byte counts.
struct InterfaceTraffic {
    QString name;
    quint64 bytesReceived = 0;
    quint64 bytesSent = 0;
};

// One sample of the network-interface byte counters.
struct TrafficSnapshot {
    qint64 perfTime = 0;
    qint64 perfFreq = 0;
    QList<InterfaceTraffic> interfaces;
};
