/*
 * Passes calls from pages on to the Plovane object and re-emits five of its change signals as the
 * service's own. It holds no state but the application pointer, so a getter returns what the
 * application reports at that moment. The forwarding calls use that pointer directly and need a
 * service built on a live Plovane.
 */
#include "app/AppService.h"

#include "app/AppWaiter.h"
#include "app/Plovane.h"
#include "app/TimeLimitedOp.h"

#include "router/Bean.h"

// The service has no QObject parent, so its creator decides how long it lives. An argument that is
// not a Plovane leaves m_app null and connects nothing.
AppService::AppService(QObject *app) : QObject(nullptr), m_app(qobject_cast<Plovane *>(app))
{
    if (!m_app)
        return;
    // Signal connected to signal: a page can listen to the service without knowing the application
    // class. The signals carry no value, so a receiver reads the new one through the getter, such
    // as incomingBPS() after incomingBPSChanged().
    connect(m_app, &Plovane::incomingBPSChanged, this, &AppService::incomingBPSChanged);
    connect(m_app, &Plovane::outgoingBPSChanged, this, &AppService::outgoingBPSChanged);
    connect(m_app, &Plovane::uptimeMinutesChanged, this, &AppService::uptimeMinutesChanged);
    connect(m_app, &Plovane::wifiNameChanged, this, &AppService::wifiNameChanged);
    connect(m_app, &Plovane::wifiSecurityChanged, this, &AppService::wifiSecurityChanged);
}

AppService::~AppService() = default;

void AppService::navigateTo(QString pageName)
{
    m_app->navigateTo(pageName, QVariantMap());
}

void AppService::navigateTo(QString pageName, QVariantMap params)
{
    m_app->navigateTo(pageName, params);
}

void AppService::setLanguage(QString lang)
{
    m_app->setLanguage(lang);
}

void AppService::closePage()
{
    m_app->closePage();
}

// onQuitNow is looked up by name at run time, so it must stay a slot or invokable method of
// Plovane; renaming it would not fail to compile.
void AppService::quit()
{
    // The caller's handler returns before the window closes.
    QMetaObject::invokeMethod(m_app, "onQuitNow", Qt::QueuedConnection);
}

void AppService::beginUserMode()
{
    m_app->beginUserMode();
}

void AppService::showMessage(int stringId)
{
    m_app->showMessage(stringId);
}

void AppService::waitFor(AsyncOp *op, QObject *receiver, const char *slot)
{
    m_app->waitFor(op, receiver, slot);
}

QString AppService::text(int stringId) const
{
    return m_app->text(stringId);
}

QString AppService::text(int stringId, QObject *widget) const
{
    return m_app->text(stringId, widget);
}

QVariant AppService::config(const QString &name) const
{
    return m_app->config(name);
}

void AppService::setConfig(const QString &name, const QVariant &value)
{
    m_app->setConfig(name, value);
}

QString AppService::version() const
{
    return m_app->version();
}

bool AppService::isValidWifiPassword(const QString &passphrase) const
{
    return m_app->isValidWifiPassword(passphrase);
}

QString AppService::wifiName() const
{
    return m_app->wifiName();
}

void AppService::resetWifiName()
{
    m_app->resetWifiName();
}

void AppService::generateWifiName()
{
    m_app->generateWifiName();
}

bool AppService::wifiSecurity() const
{
    return m_app->wifiSecurity();
}

void AppService::setWifiSecurity(bool secured)
{
    m_app->setWifiSecurity(secured);
}

QString AppService::wifiPassword() const
{
    return m_app->wifiPassword();
}

void AppService::setWifiPassword(const QString &passphrase)
{
    m_app->setWifiPassword(passphrase);
}

QString AppService::profileKey() const
{
    return m_app->profileKey();
}

void AppService::setProfileKey(const QString &key)
{
    m_app->setProfileKey(key);
}

int AppService::uptimeMinutes() const
{
    return m_app->uptimeMinutes();
}

double AppService::incomingBPS() const
{
    return m_app->incomingBPS();
}

double AppService::outgoingBPS() const
{
    return m_app->outgoingBPS();
}

Bean *AppService::bean() const
{
    // Can be null; system() and soapCore() test for that and then return null themselves, so their
    // callers have to check the result too.
    return m_app->m_bean;
}

System *AppService::system() const
{
    return m_app->m_bean ? m_app->m_bean->system() : nullptr;
}

SoapCore *AppService::soapCore() const
{
    return m_app->m_bean ? m_app->m_bean->soapCore() : nullptr;
}

TimeLimitedOp *AppService::getDeviceInfo(int msec)
{
    return m_app->getDeviceInfo(msec);
}

bool AppService::waitModal(AsyncOp *op, int textId)
{
    return m_app->waitModal(op, textId);
}

bool AppService::waitModal(AsyncOp *op)
{
    // Without a text id from the caller, -1 is passed in its place.
    return m_app->waitModal(op, -1);
}
