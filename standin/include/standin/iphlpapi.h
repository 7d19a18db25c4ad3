// The stand-in's side of the IP Helper API: the adapters as the machine
// shows them now.
#pragma once

#include <iphlpapi.h>

#include <QByteArray>
#include <QList>
#include <QString>

namespace standin {

// One adapter as the machine shows it now (DHCP delays evaluated).
struct AdapterState
{
    QString name;        // "{GUID}"
    QString description;
    QByteArray mac;      // 6 bytes
    DWORD index = 0;
    UINT type = MIB_IF_TYPE_ETHERNET;
    QString address;     // "0.0.0.0" for none
    QString mask;
    QString gateway;     // "0.0.0.0" for none
    qint64 leaseSince = 0; // ms since the epoch the address was given; 0 for none
};
QList<AdapterState> currentAdapters();

} // namespace standin
