/*
 * Changes the WiFi passphrase, the administrator password or both through a chain of SOAP
 * requests, each started by the slot that handles the one before. The chain reads the WLAN state,
 * the keys and the LAN security data, opens a configuration session, sends the changes and closes
 * the session. After a new passphrase it also rewrites the PC's WLAN profile and reconnects.
 * m_wlanInfo, filled by the first answer, supplies the later steps, and a null password means that
 * its part is skipped.
 */
#include "router/ChangeRouterPasswordOp.h"

#include "router/BeanImpl.h"
#include "router/BeanLog.h"
#include "router/SoapCore.h"

#include "platform/System.h"
#include "base/TimeScale.h"

#include <QMetaObject>
#include <QStringList>

namespace {
// How long the router may take to answer the closing request before the change is taken as
// applied; TimeScale::ms() converts it before use.
const int kCommitLimitMs = 5000;
// The reconnection after a new passphrase.
const int kReconnectDelayMs = 3000;
const int kReconnectRetries = 10;
} // namespace

ChangeRouterPasswordOp::ChangeRouterPasswordOp(BeanImpl *owner, const QString &newWifiPassphrase,
                                               const QString &, const QString &newAdminPassword,
                                               const QString &oldAdminPassword)
    : RouterOp(owner),
      m_newWifiPassphrase(newWifiPassphrase),
      m_newAdminPassword(newAdminPassword),
      m_oldAdminPassword(oldAdminPassword)
{
}

void ChangeRouterPasswordOp::doAbort()
{
    // A timer left running would call onTimeout1() for an operation that has been given up.
    m_commitTimer.stop();
    RouterOp::doAbort();
}

template <typename Slot>
void ChangeRouterPasswordOp::send(const QString &service, const QString &action, const QStringList &names,
                                  const QStringList &values, Slot slot)
{
    // The SoapCore is shared with other operations, so the wrap mode is set anew before each
    // request instead of relying on what the last user left.
    SoapCore *core = soapCore();
    core->setWrapMode(false, QString());
    await(core->invoke(service, action, names, values), slot);
}

QString ChangeRouterPasswordOp::wlanField(const char *name) const
{
    // A field the router did not send comes out as an empty string, not as an error.
    return m_wlanInfo.value(QLatin1String(name)).toString();
}

void ChangeRouterPasswordOp::start()
{
    // The test is for null, not for empty: an empty but non-null string counts as a password to be
    // set.
    if (m_newWifiPassphrase.isNull() && m_newAdminPassword.isNull()) {
        beanLog().debug(QStringLiteral("changeRouterPassword nothing to do"));
        // Queued, so that the caller has the returned operation in hand and can connect to it
        // before it finishes.
        QMetaObject::invokeMethod(this, "onNothingToDo", Qt::QueuedConnection);
        return;
    }
    beanLog().debug(QStringLiteral("changeRouterPassword %1 %2")
                        .arg(m_newAdminPassword.isNull() ? 1 : 0)
                        .arg(m_newWifiPassphrase.isNull() ? 1 : 0));
    send(QStringLiteral("WLANConfiguration"), QStringLiteral("GetInfo"), {}, {},
         &ChangeRouterPasswordOp::onGetInfoFinished);
}

void ChangeRouterPasswordOp::onNothingToDo()
{
    notifyFinished(StatusOk);
}

void ChangeRouterPasswordOp::onGetInfoFinished()
{
    AsyncOp *request = completed();
    if (!request || passOn(request) || !zeroTest(request) || !responseTest(request))
        return;
    // Kept because the request that sets the passphrase has to repeat the network's name, region,
    // channel and mode, and the reconnection needs the name and MAC address.
    m_wlanInfo = request->value("response").toMap();
    send(QStringLiteral("WLANConfiguration"), QStringLiteral("GetWPASecurityKeys"), {}, {},
         &ChangeRouterPasswordOp::onGetKeysFinished);
}

void ChangeRouterPasswordOp::onGetKeysFinished()
{
    AsyncOp *request = completed();
    if (!request || passOn(request) || !zeroTest(request) || !responseTest(request))
        return;
    send(QStringLiteral("LANConfigSecurity"), QStringLiteral("GetInfo"), {}, {},
         &ChangeRouterPasswordOp::onGetLanInfoFinished);
}

void ChangeRouterPasswordOp::onGetLanInfoFinished()
{
    AsyncOp *request = completed();
    if (!request || passOn(request) || !zeroTest(request) || !responseTest(request))
        return;
    // The old password is checked before the configuration session is opened, so a wrong one ends
    // the operation with nothing changed on the router. A change of the WiFi passphrase alone
    // skips the check.
    if (!m_newAdminPassword.isNull()) {
        const QString current =
            request->value("response").toMap().value(QStringLiteral("NewPassword")).toString();
        if (current != m_oldAdminPassword) {
            notifyFinished(StatusWrongAdminPassword);
            return;
        }
    }
    send(QStringLiteral("DeviceConfig"), QStringLiteral("ConfigurationStarted"),
         {QStringLiteral("NewSessionID")}, {soapCore()->sessionId()},
         &ChangeRouterPasswordOp::onConfigInFinished);
}

void ChangeRouterPasswordOp::onConfigInFinished()
{
    AsyncOp *request = completed();
    if (!request || passOn(request) || !zeroTest(request))
        return;
    // With both passwords given, the order is wifiConfig(), adminConfig(), configOut(); with one,
    // the other step is left out.
    if (!m_newWifiPassphrase.isNull())
        wifiConfig();
    else
        adminConfig();
}

void ChangeRouterPasswordOp::wifiConfig()
{
    // Names and values are paired by position, so both lists must keep the same order. The first
    // four values go back as they were read; the encryption mode is WPA2-PSK whatever the router
    // used before.
    send(QStringLiteral("WLANConfiguration"), QStringLiteral("SetWLANWPAPSKByPassphrase"),
         {QStringLiteral("NewSSID"), QStringLiteral("NewRegion"), QStringLiteral("NewChannel"),
          QStringLiteral("NewWirelessMode"), QStringLiteral("NewWPAEncryptionModes"),
          QStringLiteral("NewWPAPassphrase")},
         {wlanField("NewSSID"), wlanField("NewRegion"), wlanField("NewChannel"), wlanField("NewWirelessMode"),
          QStringLiteral("WPA2-PSK"), m_newWifiPassphrase},
         &ChangeRouterPasswordOp::onWifiConfigFinished);
}

void ChangeRouterPasswordOp::onWifiConfigFinished()
{
    AsyncOp *request = completed();
    if (!request || passOn(request) || !zeroTest(request))
        return;
    if (!m_newAdminPassword.isNull())
        adminConfig();
    else
        configOut();
}

void ChangeRouterPasswordOp::adminConfig()
{
    send(QStringLiteral("LANConfigSecurity"), QStringLiteral("SetConfigPassword"), {QStringLiteral("NewPassword")},
         {m_newAdminPassword}, &ChangeRouterPasswordOp::onAdminConfigFinished);
}

void ChangeRouterPasswordOp::onAdminConfigFinished()
{
    AsyncOp *request = completed();
    if (!request || passOn(request) || !zeroTest(request))
        return;
    configOut();
}

void ChangeRouterPasswordOp::configOut()
{
    // The unique connection keeps one timeout from calling the slot twice should this step run
    // again.
    connect(&m_commitTimer, &QTimer::timeout, this, &ChangeRouterPasswordOp::onTimeout1, Qt::UniqueConnection);
    m_commitTimer.setSingleShot(true);
    m_commitTimer.start(TimeScale::ms(kCommitLimitMs));
    send(QStringLiteral("DeviceConfig"), QStringLiteral("ConfigurationFinished"), {QStringLiteral("NewStatus")},
         {QStringLiteral("ChangesApplied")}, &ChangeRouterPasswordOp::onConfigOutFinished);
}

void ChangeRouterPasswordOp::onConfigOutFinished()
{
    // Stopped before anything else, so that the timeout cannot start updateProfile() a second
    // time.
    m_commitTimer.stop();
    AsyncOp *request = completed();
    // Any integer answer goes on to the profile, except a refusal: the
    // router kept its old passphrase then.
    if (!request || passOn(request) || !numericTest(request))
        return;
    if (refused(request)) {
        notifyFinished(StatusFailed);
        return;
    }
    updateProfile();
}

void ChangeRouterPasswordOp::onTimeout1()
{
    if (isAborted() || isFinished())
        return;
    // No answer in time is treated like a good one, as the router may be busy applying the change.
    // The waiting request is dropped first, because updateProfile() awaits a new child.
    dropChild();
    updateProfile();
}

void ChangeRouterPasswordOp::updateProfile()
{
    // A new administrator password alone does not affect the PC's WLAN connection, so the work
    // ends here.
    if (m_newWifiPassphrase.isNull()) {
        notifyFinished(StatusOk);
        return;
    }
    // From here on the router has the new passphrase, whatever the PC's
    // reconnection does: the caller must not keep the old one.
    setValue("wifiCommitted", true);
    const QString ssid = wlanField("NewSSID");
    beanLog().debug(QStringLiteral("Now trying to update profile %1").arg(logSafe(ssid)));
    await(system()->createWlanProfile(ssid, m_newWifiPassphrase), &ChangeRouterPasswordOp::onCreateProfileFinished);
}

void ChangeRouterPasswordOp::onCreateProfileFinished()
{
    AsyncOp *op = completed();
    if (!op)
        return;
    beanLog().debug(QStringLiteral("createWlanProfile result: %1").arg(op->status()));
    switch (op->status()) {
    case StatusOk:
        break;
    case StatusWlanRadioOff:
    case StatusWlanServiceInactive:
    case StatusNoWlanInterface:
        // The router has the new passphrase; the PC has no WLAN to renew.
        notifyFinished(StatusOk);
        return;
    default:
        // The failure is reported although the router has already changed; the caller can see that
        // from wifiCommitted.
        notifyFinished(op->status());
        return;
    }
    // The profile was just written, so the connection is forced to make the PC use the new
    // passphrase.
    await(m_owner->reconnectRouter(kReconnectDelayMs, kReconnectRetries, wlanField("NewWLANMACAddress"),
                                   wlanField("NewSSID"), true),
          &ChangeRouterPasswordOp::onReconnectFinished);
}

void ChangeRouterPasswordOp::onReconnectFinished()
{
    AsyncOp *op = completed();
    if (!op)
        return;
    beanLog().debug(QStringLiteral("reconnectRouter result: %1").arg(op->status()));
    // The reconnection's status becomes the result, so a failure here can stand beside a
    // wifiCommitted of true.
    notifyFinished(op->status());
}
