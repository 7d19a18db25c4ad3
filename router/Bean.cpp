/*
 * Gives callers one object through which to reach the platform facade and the SOAP client and to
 * start router operations. Bean forwards its calls to BeanImpl, which creates the operation,
 * starts it and returns it while it is still running. The caller follows the returned AsyncOp to
 * its end. System and SoapCore are created with BeanImpl but are not deleted with it.
 */
#include "router/Bean.h"
#include "router/BeanImpl.h"
#include "router/BeanLog.h"
#include "router/SoapCore.h"

#include "router/ChangeRouterPasswordOp.h"
#include "router/ChangeRouterWanSettingsOp.h"
#include "router/ChangeRouterWifiPasswordOp.h"
#include "router/CheckInternetOp.h"
#include "router/EnsureSoapOp.h"
#include "router/MasterDiscoverRouterSoapOp.h"
#include "router/ReconnectRouterOp.h"
#include "router/RestartRouterOp.h"

#include "platform/System.h"

const LogTag &beanLog()
{
    // Built at the first call, so code that logs during static initialisation of another source
    // file still finds a finished tag. Later calls return the same object.
    static const LogTag tag("Bean");
    return tag;
}

// BeanImpl gets this object as a plain back pointer, not as its QObject parent, which is why the
// destructor has to delete it.
Bean::Bean(const QString &instanceKey, QObject *parent)
    : QObject(parent), m_impl(new BeanImpl(this, instanceKey))
{
}

Bean::~Bean()
{
    // Takes away the implementation but leaves System and SoapCore alive, so pointers obtained
    // from system() and soapCore() outlast this object.
    delete m_impl;
}

bool Bean::init()
{
    // The result is that of System::init(); nothing else is set up here, as the constructor has
    // already made the objects.
    return m_impl->m_system->init();
}

System *Bean::system() const
{
    return m_impl->m_system;
}

SoapCore *Bean::soapCore() const
{
    return m_impl->m_soapCore;
}

BeanImpl *Bean::impl() const
{
    return m_impl;
}

AsyncOp *Bean::discoverRouterSoap(int timeoutMs, const QString &wantedMac, int maxRetries, int retryDelayMs)
{
    return m_impl->discoverRouterSoap(timeoutMs, wantedMac, maxRetries, retryDelayMs);
}

AsyncOp *Bean::reconnectRouter(int retryDelayMs, int maxRetries, const QString &wantedMac,
                               const QString &profileName, bool forceConnect)
{
    return m_impl->reconnectRouter(retryDelayMs, maxRetries, wantedMac, profileName, forceConnect);
}

AsyncOp *Bean::checkInternet(const QString &host, int retryDelayMs, int maxRetries)
{
    return m_impl->checkInternet(host, retryDelayMs, maxRetries);
}

AsyncOp *Bean::restartRouter()
{
    return m_impl->restartRouter();
}

// The second argument is carried through to the operation, whose constructor ignores it. It keeps
// its place in the list, so the two administrator passwords are the third and fourth arguments,
// new before old.
AsyncOp *Bean::changeRouterPassword(const QString &newWifiPassphrase, const QString &unused,
                                    const QString &newAdminPassword, const QString &oldAdminPassword)
{
    return m_impl->changeRouterPassword(newWifiPassphrase, unused, newAdminPassword, oldAdminPassword);
}

AsyncOp *Bean::changeRouterWanSettings(const QVariantMap &settings)
{
    return m_impl->changeRouterWanSettings(settings);
}

// A null passphrase leads to an open network and a null ssid keeps the router's current name. The
// two flags say whether this call opens the configuration session and whether it closes it.
AsyncOp *Bean::changeRouterWifiPassword(const QString &passphrase, const QString &ssid, bool beginSession,
                                        bool commit)
{
    return m_impl->changeRouterWifiPassword(passphrase, ssid, beginSession, commit);
}

AsyncOp *Bean::ensureSoap(int retryDelayMs, int maxRetries)
{
    return m_impl->ensureSoap(retryDelayMs, maxRetries);
}

// System and SoapCore live until the process ends, after the container.
BeanImpl::BeanImpl(Bean *owner, const QString &instanceKey)
    : m_owner(owner), m_system(nullptr)
{
    // Neither object gets a parent here, so no QObject tree deletes them along with the container.
    m_system = new System(instanceKey);
    m_soapCore = new SoapCore;
    // Held for the rest of the process, so that they stay reachable.
    static auto *outliving = new QList<QObject *>;
    // The list is itself on the heap and never deleted, so no static destructor runs for it at
    // exit. Each further BeanImpl adds its own pair to the same list.
    outliving->append({m_system, m_soapCore});
}

// The raw pointers m_system and m_soapCore are deliberately not deleted here; they belong to the
// list filled in the constructor.
BeanImpl::~BeanImpl() = default;

// Each factory starts its operation; none finishes before it returns.

AsyncOp *BeanImpl::discoverRouterSoap(int timeoutMs, const QString &wantedMac, int maxRetries,
                                      int retryDelayMs)
{
    // The operation gets this object as its owner, through which it can start further operations,
    // as ChangeRouterPasswordOp does with reconnectRouter().
    auto *op = new MasterDiscoverRouterSoapOp(this, timeoutMs, wantedMac, maxRetries, retryDelayMs);
    op->start();
    return op;
}

AsyncOp *BeanImpl::reconnectRouter(int retryDelayMs, int maxRetries, const QString &wantedMac,
                                   const QString &profileName, bool forceConnect)
{
    auto *op = new ReconnectRouterOp(this, retryDelayMs, maxRetries, wantedMac, profileName, forceConnect);
    op->start();
    return op;
}

AsyncOp *BeanImpl::checkInternet(const QString &host, int retryDelayMs, int maxRetries)
{
    auto *op = new CheckInternetOp(this, host, retryDelayMs, maxRetries);
    // This operation is set going by connectHost() instead of start().
    op->connectHost();
    return op;
}

AsyncOp *BeanImpl::restartRouter()
{
    auto *op = new RestartRouterOp(this);
    op->start();
    return op;
}

AsyncOp *BeanImpl::changeRouterPassword(const QString &newWifiPassphrase, const QString &unused,
                                        const QString &newAdminPassword, const QString &oldAdminPassword)
{
    auto *op = new ChangeRouterPasswordOp(this, newWifiPassphrase, unused, newAdminPassword, oldAdminPassword);
    op->start();
    return op;
}

AsyncOp *BeanImpl::changeRouterWanSettings(const QVariantMap &settings)
{
    auto *op = new ChangeRouterWanSettingsOp(this, settings);
    op->start();
    return op;
}

AsyncOp *BeanImpl::changeRouterWifiPassword(const QString &passphrase, const QString &ssid, bool beginSession,
                                            bool commit)
{
    auto *op = new ChangeRouterWifiPasswordOp(this, passphrase, ssid, beginSession, commit);
    op->start();
    return op;
}

AsyncOp *BeanImpl::ensureSoap(int retryDelayMs, int maxRetries)
{
    auto *op = new EnsureSoapOp(this, retryDelayMs, maxRetries);
    // Here restart() makes the first attempt as well; there is no separate start() call.
    op->restart();
    return op;
}
