// Network queries and launches.
#include "System.h"
#include "SystemImpl.h"
#include "TrafficSnapshot.h"

AsyncOp *System::httpGet(const QString &url)
{
    return m_impl->httpGet(url);
}

QStringList System::queryGatewayList()
{
    return m_impl->queryGatewayList();
}

void System::trafficSnapshot(TrafficSnapshot &out)
{
    m_impl->trafficSnapshot(out);
}

void System::runUpdateSetup(QWidget *parent, const QString &path)
{
    m_impl->runUpdateSetup(parent, path);
}

bool System::isMacInArpTable(const QString &hexMac)
{
    return m_impl->isMacInArpTable(hexMac);
}

// Not built yet.
AsyncOp *SystemImpl::httpGet(const QString &)
{
    return nullptr;
}

QStringList SystemImpl::queryGatewayList()
{
    return QStringList();
}

void SystemImpl::trafficSnapshot(TrafficSnapshot &out)
{
    out = TrafficSnapshot();
}

void SystemImpl::runUpdateSetup(QWidget *, const QString &) {}

bool SystemImpl::isMacInArpTable(const QString &)
{
    return false;
}
