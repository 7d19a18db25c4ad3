/*
 * Sets the network's name and passphrase, or makes it an open network, in a session that this
 * operation may open and close itself. It optionally begins the configuration, reads the current
 * WLAN data, sends the change with the remaining fields repeated, and optionally commits. The two
 * flags let a caller spread one configuration session over several operations. Once the change has
 * been accepted, a commit that gets no answer still counts as success.
 */
#include "router/ChangeRouterWifiPasswordOp.h"

#include "router/BeanLog.h"
#include "router/SoapCore.h"

#include "base/TimeScale.h"

#include <QStringList>

namespace {
// The longest wait for the answer to the commit, converted by TimeScale::ms().
const int kCommitLimitMs = 5000;
}

ChangeRouterWifiPasswordOp::ChangeRouterWifiPasswordOp(BeanImpl *owner, const QString &passphrase,
                                                       const QString &ssid, bool beginSession, bool commit)
    : RouterOp(owner), m_passphrase(passphrase), m_ssid(ssid), m_beginSession(beginSession), m_commit(commit)
{
}

void ChangeRouterWifiPasswordOp::doAbort()
{
    // Stopped first, so that an aborted operation gets no timeout.
    m_commitTimer.stop();
    RouterOp::doAbort();
}

void ChangeRouterWifiPasswordOp::start()
{
    beanLog().debug(QStringLiteral("ChangeRouterWifiPasswordOp::start"));
    soapCore()->setWrapMode(false, QString());
    // Without m_beginSession no opening request is sent and the chain starts with reading the WLAN
    // data.
    if (!m_beginSession) {
        getInfo();
        return;
    }
    await(beginConfiguration(), &ChangeRouterWifiPasswordOp::onConfigStarted);
}

void ChangeRouterWifiPasswordOp::onConfigStarted()
{
    AsyncOp *request = completed();
    if (!request)
        return;
    beanLog().debug(QStringLiteral("onConfigStarted %1").arg(request->status()));
    if (passOn(request) || !zeroTest(request))
        return;
    getInfo();
}

void ChangeRouterWifiPasswordOp::getInfo()
{
    await(soapCore()->invoke(QStringLiteral("WLANConfiguration"), QStringLiteral("GetInfo")),
          &ChangeRouterWifiPasswordOp::onGetInfoFinished);
}

void ChangeRouterWifiPasswordOp::onGetInfoFinished()
{
    AsyncOp *request = completed();
    if (!request)
        return;
    beanLog().debug(QStringLiteral("onGetInfoFinished %1").arg(request->status()));
    if (passOn(request) || !zeroTest(request) || !responseTest(request))
        return;
    // This copy is needed because the lambda below holds a reference to it.
    const QVariantMap info = request->value("response").toMap();
    auto field = [&info](const char *name) { return info.value(QLatin1String(name)).toString(); };

    QStringList names{QStringLiteral("NewSSID"), QStringLiteral("NewRegion"), QStringLiteral("NewChannel"),
                      QStringLiteral("NewWirelessMode")};
    // A null name keeps the network's current one. Region, channel and mode are returned as the
    // router gave them, so that setting the security does not alter them.
    QStringList values{m_ssid.isNull() ? field("NewSSID") : m_ssid, field("NewRegion"), field("NewChannel"),
                       field("NewWirelessMode")};
    QString action;
    // Null selects an open network, and the two security arguments are left out with it. An empty
    // but non-null passphrase still takes the WPA2 branch.
    if (m_passphrase.isNull()) {
        action = QStringLiteral("SetWLANNoSecurity");
    } else {
        action = QStringLiteral("SetWLANWPAPSKByPassphrase");
        // Appended to both lists in the same order, since names and values are matched by
        // position: four pairs become six.
        names << QStringLiteral("NewWPAEncryptionModes") << QStringLiteral("NewWPAPassphrase");
        values << QStringLiteral("WPA2-PSK") << m_passphrase;
    }
    SoapCore *core = soapCore();
    core->setWrapMode(false, QString());
    await(core->invoke(QStringLiteral("WLANConfiguration"), action, names, values),
          &ChangeRouterWifiPasswordOp::onSetWLANFinished);
}

void ChangeRouterWifiPasswordOp::onSetWLANFinished()
{
    AsyncOp *request = completed();
    if (!request)
        return;
    beanLog().debug(QStringLiteral("onSetWLANFinished %1").arg(request->status()));
    if (passOn(request) || !zeroTest(request))
        return;
    // The change has been sent but the session stays open; closing it is left to the caller.
    if (!m_commit) {
        notifyFinished(StatusOk);
        return;
    }
    await(endConfiguration(QStringLiteral("ChangesApplied")), &ChangeRouterWifiPasswordOp::onCommitFinished);
    connect(&m_commitTimer, &QTimer::timeout, this, &ChangeRouterWifiPasswordOp::onTimeout1,
            Qt::UniqueConnection);
    m_commitTimer.setSingleShot(true);
    // The time runs from here, after the closing request has gone out; onCommitFinished() stops
    // it.
    m_commitTimer.start(TimeScale::ms(kCommitLimitMs));
}

void ChangeRouterWifiPasswordOp::onCommitFinished()
{
    // Stopped at once, so that onTimeout1() cannot report a second end.
    m_commitTimer.stop();
    AsyncOp *request = completed();
    if (!request)
        return;
    beanLog().debug(QStringLiteral("onCommitFinished %1").arg(request->status()));
    // A router may drop the link while it applies the change, so a lost or
    // garbled answer counts as done; a refusal leaves the WiFi unchanged.
    if (refused(request)) {
        // A refusal may come with a request status of StatusOk, when the exchange worked but the
        // router's code said no. StatusFailed takes its place then, so that a refusal is not
        // reported as success.
        notifyFinished(request->status() != StatusOk ? request->status() : StatusFailed);
        return;
    }
    notifyFinished(StatusOk);
}

void ChangeRouterWifiPasswordOp::onTimeout1()
{
    // A timeout that comes after the end or after an abort must not report again.
    if (isAborted() || isFinished())
        return;
    beanLog().debug(QStringLiteral("ChangeRouterWifiPasswordOp::onTimeout1"));
    // The request stays in m_child and goes with the operation.
    if (m_child)
        m_child->abort();
    // The router had already accepted the new settings in onSetWLANFinished(), so silence after
    // the commit is taken as the link dropping during the change.
    notifyFinished(StatusOk);
}
