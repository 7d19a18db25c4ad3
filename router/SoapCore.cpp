#include "router/SoapCore.h"
#include "router/BasicSoapOp.h"
#include "router/FallbackSoapOp.h"
#include "router/SoapCoreImpl.h"
#include "router/WrappedSoapOp.h"

#include "base/Logger.h"

#include <QMutex>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkProxy>

namespace {

const char kDefaultSessionId[] = "5C1F7B30E2D94A6BM48";
// The setting's built-in value, until the application hands over the setting.
const char kBuiltInRouterHostName[] = "tamrixrouter.home.arpa";

struct DefaultHost
{
    QMutex mutex;
    QString name = QString::fromLatin1(kBuiltInRouterHostName);
};

DefaultHost &defaultHost()
{
    static DefaultHost host;
    return host;
}

} // namespace

const LogTag &soapLog()
{
    static const LogTag tag("SoapCore");
    return tag;
}

SoapCoreImpl::SoapCoreImpl(SoapCore *owner_)
    : QObject(nullptr),
      owner(owner_),
      m_manager(new QNetworkAccessManager),
      m_sessionId(QString::fromLatin1(kDefaultSessionId)),
      m_ports({5000}),
      m_newStatus(QStringLiteral("ChangesApplied")),
      m_wrapMode(false)
{
    // The router sits on the local network: requests go to it directly, as
    // they did before Qt took the desktop's proxy settings by default.
    m_manager->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
}

SoapCoreImpl::~SoapCoreImpl()
{
    if (m_manager)
        delete m_manager.data();
}

AsyncOp *SoapCoreImpl::invoke(const QString &ns, const QString &action, const QStringList &names,
                              const QStringList &values)
{
    const QString host = m_host;
    if (m_wrapMode)
        return createWrappedSoapOp(ns, action, names, values, host);
    return createFallbackSoapOp(ns, action, names, values, host);
}

QList<int> SoapCoreImpl::ports() const
{
    return m_ports;
}

void SoapCoreImpl::promotePort(int port)
{
    m_ports.removeAll(port);
    m_ports.prepend(port);
}

BasicSoapOp *SoapCoreImpl::createBasicSoapOp(int port, const QString &ns, const QString &action,
                                             const QStringList &names, const QStringList &values,
                                             const QString &host)
{
    static const QString templ = QStringLiteral("urn:Pendrax-ROUTER:service:%1:1");
    const int parts = ns.split(QLatin1Char(':'), Qt::KeepEmptyParts).size();
    const QString urn = parts == 1 ? templ.arg(ns) : ns;
    if (urn == QLatin1String("urn:Pendrax-ROUTER:service:DeviceConfig:1")
        && action == QLatin1String("ConfigurationStarted") && !values.isEmpty())
        m_sessionId = values.first();
    auto *op = new BasicSoapOp(this, port, urn, action, names, values, host);
    op->post();
    return op;
}

FallbackSoapOp *SoapCoreImpl::createFallbackSoapOp(const QString &ns, const QString &action,
                                                   const QStringList &names,
                                                   const QStringList &values, const QString &host)
{
    auto *op = new FallbackSoapOp(this, ns, action, names, values, ports(), host);
    op->tryNext();
    return op;
}

WrappedSoapOp *SoapCoreImpl::createWrappedSoapOp(const QString &ns, const QString &action,
                                                 const QStringList &names,
                                                 const QStringList &values, const QString &host)
{
    auto *op = new WrappedSoapOp(this, ns, action, names, values, host);
    op->start();
    return op;
}

SoapCore::SoapCore(QObject *parent) : QObject(parent), m_impl(new SoapCoreImpl(this)) {}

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

void SoapCore::setWrapMode(bool on, const QString &newStatus)
{
    if (!on) {
        m_impl->m_wrapMode = false;
        return;
    }
    m_impl->m_wrapMode = true;
    if (!newStatus.isEmpty())
        m_impl->m_newStatus = newStatus;
}

void SoapCore::setDefaultHostName(const QString &name)
{
    DefaultHost &d = defaultHost();
    QMutexLocker lock(&d.mutex);
    d.name = name;
}

QString SoapCore::defaultHostName()
{
    DefaultHost &d = defaultHost();
    QMutexLocker lock(&d.mutex);
    return d.name;
}

AsyncOp *SoapCore::invoke(QString ns, QString action)
{
    return m_impl->invoke(ns, action, QStringList(), QStringList());
}

AsyncOp *SoapCore::invoke(QString ns, QString action, QString name, QString value)
{
    return m_impl->invoke(ns, action, QStringList{name}, QStringList{value});
}

AsyncOp *SoapCore::invoke(QString ns, QString action, QStringList nameList, QStringList valueList)
{
    return m_impl->invoke(ns, action, nameList, valueList);
}
