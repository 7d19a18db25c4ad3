// The stand-in's side of the IP Helper API: the adapters as the machine
// shows them now.
#pragma once

#include <iphlpapi.h>

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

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

// Tests: runs on the address watcher's thread in each look, once it has
// worked out what the adapters show and before it answers the waiting
// requests (empty: none).
void setAddressLookHook(std::function<void()> hook);

} // namespace standin
