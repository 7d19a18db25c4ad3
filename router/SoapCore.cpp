#include "SoapCore.h"

#include <QObject>

// Not built yet: requests are not sent.
class SoapCoreImpl : public QObject
{
public:
    QString m_sessionId;
    QString m_host;
};

SoapCore::SoapCore(QObject *parent) : QObject(parent), m_impl(new SoapCoreImpl) {}

SoapCore::~SoapCore()
{
    delete m_impl;
}

SoapCoreImpl *SoapCore::impl() const
{
    return m_impl;
}

QString SoapCore::sessionId() const
{
    return m_impl->m_sessionId;
}

void SoapCore::setSessionId(const QString &id)
{
    m_impl->m_sessionId = id;
}

QString SoapCore::host() const
{
    return m_impl->m_host;
}

void SoapCore::setHost(const QString &host)
{
    m_impl->m_host = host;
}

void SoapCore::setWrapMode(bool, const QString &) {}

AsyncOp *SoapCore::invoke(QString, QString)
{
    return nullptr;
}

AsyncOp *SoapCore::invoke(QString, QString, QString, QString)
{
    return nullptr;
}

AsyncOp *SoapCore::invoke(QString, QString, QStringList, QStringList)
{
    return nullptr;
}
