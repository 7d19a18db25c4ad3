// WLAN operations of the platform facade.
#include "System.h"
#include "SystemImpl.h"

AsyncOp *System::searchSsid(const QString &ssid)
{
    return m_impl->searchSsid(ssid);
}

AsyncOp *System::connectSsid(const QVariantMap &entry)
{
    return m_impl->connectSsid(entry);
}

AsyncOp *System::createWlanProfile(const QString &ssid, const QString &passphrase)
{
    return m_impl->createWlanProfile(ssid, passphrase);
}

AsyncOp *System::connectWlanProfile(const QString &profileName, bool force)
{
    return m_impl->connectWlanProfile(profileName, force);
}

bool System::isConnectedToProfile(const QString &profileName)
{
    return m_impl->isConnectedToProfile(profileName);
}

// Not built yet.
AsyncOp *SystemImpl::searchSsid(const QString &)
{
    return nullptr;
}

AsyncOp *SystemImpl::connectSsid(const QVariantMap &)
{
    return nullptr;
}

AsyncOp *SystemImpl::createWlanProfile(const QString &, const QString &)
{
    return nullptr;
}

AsyncOp *SystemImpl::connectWlanProfile(const QString &, bool)
{
    return nullptr;
}

bool SystemImpl::isConnectedToProfile(const QString &)
{
    return false;
}
