/*
 * Takes a new router from first sight to a working connection. Over WiFi the chain is search,
 * connect, discover; over the cable connectLan() discovers directly. Both meet in onRouterFound(),
 * which records the router and starts the rename, the profile write and the reconnection. Each
 * step stores its operation in m_op and continues in its own finished slot, so control never waits
 * here. m_retryCount is shared by the steps and must be back at 0 before the next retried step
 * begins. Failures go through retryOrGiveUp() or straight to a guide or help page.
 */
#include "pages/UIRouterSetupDetect.h"

#include "pages/PageShared.h"

#include "app/AppService.h"
#include "base/AsyncOp.h"
#include "router/Bean.h"
#include "router/SoapCore.h"
#include "base/Status.h"
#include "platform/System.h"

#include <QVariantList>

namespace {

const char kFactorySsid[] = "tamrix_new";
const char kSelf[] = "RouterSetupDetect";
const char kLanGuide[] = "LanSetupConnectPC";
const char kHelp[] = "CallHelp";

// A count parameter: its integer value, 0 when it has none.
int countParam(const QVariantMap &params, const char *key)
{
    // A missing key or a text such as "abc" gives 0, which the page treats as a first visit.
    bool ok = false;
    const int value = params.value(QLatin1String(key)).toInt(&ok);
    return ok ? value : 0;
}

// Upper case gives the MAC one spelling before it is stored and passed on.
QString upperMac(const QVariantMap &info)
{
    return info.value(QStringLiteral("newwlanmacaddress")).toString().toUpper();
}

QString soapHostOf(const QVariantMap &info)
{
    return info.value(QStringLiteral("soapHostName")).toString();
}

} // namespace

void UIRouterSetupDetect::onLoad(const QVariantMap &params)
{
    // Counts attempts within this visit. The radio and power counts come in as parameters because
    // they span trips to the guide pages.
    m_retryCount = 0;
    m_radioRetryCount = countParam(params, "radioRetryCount");
    m_powerRetryCount = countParam(params, "powerRetryCount");

    const QVariant actionValue = params.value(QStringLiteral("action"));
    // Only a missing action means a search. One that is present but unknown falls through to the
    // end.
    const QString action = actionValue.isValid() ? actionValue.toString() : QStringLiteral("searchSsid");
    if (action == QLatin1String("searchSsid")) {
        startSearchSsid();
    } else if (action == QLatin1String("connectSsid")) {
        m_connectEntry = params.value(QStringLiteral("connectSsid")).toMap();
        startConnectSsid();
    } else if (action == QLatin1String("connectLan")) {
        connectLan();
    }
    // Any other action starts nothing: the wait stays until the page goes.
}

void UIRouterSetupDetect::onUnload()
{
    dropPendingOp(m_op);
}

void UIRouterSetupDetect::navigate(const QString &pageName, const QVariantMap &params)
{
    service()->navigateTo(pageName, params);
}

void UIRouterSetupDetect::startSearchSsid()
{
    m_op = service()->system()->searchSsid(QString::fromLatin1(kFactorySsid));
    connect(m_op, &AsyncOp::finished, this, &UIRouterSetupDetect::onSearchSsidFinished);
}

void UIRouterSetupDetect::onSearchSsidFinished()
{
    AsyncOp *op = takeFinishedOp(m_op);
    if (!op)
        return;
    const int status = op->status();
    pagesLog().debug(QStringLiteral("searchSsid result: %1").arg(status));

    switch (status) {
    case StatusOk: {
        const QVariant listValue = op->value("ssidList");
        // A missing list differs from an empty one: it goes straight to the LAN guide, while an
        // empty list asks the user to check the router's power first. toList() would turn both
        // into an empty list, so the test comes before it.
        if (!listValue.isValid()) {
            navigate(QString::fromLatin1(kLanGuide));
            return;
        }
        const QVariantList list = listValue.toList();
        if (list.size() == 1) {
            // The page navigates to itself with the single match as parameter, and onLoad() then
            // takes the connectSsid branch.
            navigate(QString::fromLatin1(kSelf), {{QStringLiteral("action"), QStringLiteral("connectSsid")},
                                                  {QStringLiteral("connectSsid"), list.first()}});
        } else if (list.size() > 1) {
            navigate(QStringLiteral("WlanMultipleRouterSelect"), {{QStringLiteral("ssidList"), list}});
        } else if (m_powerRetryCount == 0) {
            // The guides send the count back: 0 leads to the first guide, which returns with 1,
            // then to the second, which returns with 2, and after that to the LAN guide.
            navigate(QStringLiteral("RouterPowerGuide1"));
        } else if (m_powerRetryCount == 1) {
            navigate(QStringLiteral("RouterPowerGuide2"));
        } else {
            navigate(QString::fromLatin1(kLanGuide));
        }
        return;
    }
    case StatusWlanRadioOff:
        // Counts 0 and 1 still show the radio guide; with 2 the user is sent to the cable instead.
        if (m_radioRetryCount > 1) {
            navigate(QString::fromLatin1(kLanGuide));
        } else {
            // The raised count travels in the parameters meant for the return to this page, since
            // onLoad() reads it from there.
            const QVariantMap back{{QStringLiteral("radioRetryCount"), m_radioRetryCount + 1}};
            navigate(QStringLiteral("WlanRadioGuide"),
                     {{QStringLiteral("retryCount"), m_radioRetryCount},
                      {QStringLiteral("nextPageName"), QString::fromLatin1(kSelf)},
                      {QStringLiteral("nextPageParams"), back}});
        }
        return;
    case StatusWlanServiceInactive:
        navigate(QStringLiteral("WlanServiceGuide"),
                 {{QStringLiteral("nextPageName"), QString::fromLatin1(kSelf)}});
        return;
    case StatusNoWlanInterface:
        navigate(QString::fromLatin1(kLanGuide));
        return;
    default:
        break;
    }

    // Reached only by a status without a case of its own; the cases above all return.
    retryOrGiveUp(1, "research ssid %1", &UIRouterSetupDetect::startSearchSsid, GiveUpToLan);
}

// Counts a failure of the current step and either runs it again or leaves the page. The limit is
// the number of repeats, not of attempts: with 1, the first failure makes the count 1 and retries,
// the second makes it 2 and gives up. retryText needs a %1 for the count, and retry must be a
// member that starts the step and sets m_op.
void UIRouterSetupDetect::retryOrGiveUp(int limit, const char *retryText, void (UIRouterSetupDetect::*retry)(),
                                        GiveUp giveUp)
{
    m_retryCount += 1;
    if (m_retryCount <= limit) {
        pagesLog().debug(QString::fromLatin1(retryText).arg(m_retryCount));
        (this->*retry)();
    } else if (giveUp == GiveUpToLan) {
        pagesLog().debug(QStringLiteral("fallback to LAN %1").arg(m_retryCount));
        navigate(QString::fromLatin1(kLanGuide));
    } else {
        pagesLog().debug(QStringLiteral("always failed %1, call help!").arg(m_retryCount));
        navigate(QString::fromLatin1(kHelp));
    }
}

void UIRouterSetupDetect::startConnectSsid()
{
    m_op = service()->system()->connectSsid(m_connectEntry);
    connect(m_op, &AsyncOp::finished, this, &UIRouterSetupDetect::onConnectSsidFinished);
}

void UIRouterSetupDetect::onConnectSsidFinished()
{
    AsyncOp *op = takeFinishedOp(m_op);
    if (!op)
        return;
    const int status = op->status();
    pagesLog().debug(QStringLiteral("connectSsid result: %1").arg(status));

    if (status == StatusOk) {
        // Connecting is done, so discovery gets its full number of repeats and does not inherit
        // the failures so far.
        m_retryCount = 0;
        // The access point's MAC tells discovery which router to match.
        m_apMac = op->value("mac").toString();
        startDiscovery();
        return;
    }
    retryOrGiveUp(1, "reconnect ssid %1", &UIRouterSetupDetect::startConnectSsid, GiveUpToLan);
}

void UIRouterSetupDetect::startDiscovery()
{
    pagesLog().debug(QStringLiteral("UIRouterSetupDetect discoverRouterSoap start"));
    // The 4 is passed to the operation itself and is separate from the limit of 4 in
    // onDiscoveryFinished(), which repeats the whole operation.
    m_op = service()->bean()->discoverRouterSoap(30000, m_apMac, 4, 5000);
    connect(m_op, &AsyncOp::finished, this, &UIRouterSetupDetect::onDiscoveryFinished);
}

void UIRouterSetupDetect::onDiscoveryFinished()
{
    AsyncOp *op = takeFinishedOp(m_op);
    if (!op)
        return;
    const int status = op->status();
    pagesLog().debug(QStringLiteral("discoverRouterSoap result: %1").arg(status));

    if (status == StatusOk) {
        const int matchIndex = op->value("matchIndex").toInt();
        const QVariantList fullList = op->value("fullList").toList();
        // An index outside the list is no match: never take a router that
        // was not reported.
        if (matchIndex >= 0 && matchIndex < fullList.size()) {
            const QVariantMap info = fullList.at(matchIndex).toMap();
            pagesLog().debug(QStringLiteral("EVERYTHING OK!"));
            onRouterFound(false, upperMac(info), soapHostOf(info));
            return;
        }
    }

    // Also reached with StatusOk when there is no usable match. Four repeats allow five runs in
    // all before the LAN guide.
    retryOrGiveUp(4, "redo discovery %1", &UIRouterSetupDetect::startDiscovery, GiveUpToLan);
}

void UIRouterSetupDetect::connectLan()
{
    pagesLog().debug(QStringLiteral("connectLan start"));
    // The MAC is null because none is known over the cable; the slot picks the router by its
    // network name instead.
    m_op = service()->bean()->discoverRouterSoap(5000, QString(), 0, 5000);
    connect(m_op, &AsyncOp::finished, this, &UIRouterSetupDetect::onDiscoveryLanFinished);
}

void UIRouterSetupDetect::onDiscoveryLanFinished()
{
    AsyncOp *op = takeFinishedOp(m_op);
    if (!op)
        return;
    const int status = op->status();
    pagesLog().debug(QStringLiteral("discoverRouterSoap result: %1").arg(status));

    if (status == StatusOk) {
        const QVariantList fullList = op->value("fullList").toList();
        // Takes the first router that still carries the factory name. The comparison is exact,
        // case included, so a router already renamed is passed over.
        for (int i = 0; i < fullList.size(); ++i) {
            const QVariantMap info = fullList.at(i).toMap();
            const QString ssid = info.value(QStringLiteral("newssid")).toString();
            pagesLog().debug(QStringLiteral("%1 %2").arg(i).arg(logSafe(ssid)));
            if (ssid == QLatin1String(kFactorySsid)) {
                pagesLog().debug(QStringLiteral("EVERYTHING OK! 2"));
                onRouterFound(true, upperMac(info), soapHostOf(info));
                return;
            }
        }
        // Discovery worked but reported no factory-named router, an empty list included. This goes
        // to help at once without a repeat.
        pagesLog().debug(QStringLiteral("always failed %1, call help!").arg(m_retryCount));
        navigate(QString::fromLatin1(kHelp));
        return;
    }

    // Gives up to help and not to the LAN guide, as this already is the attempt over the cable.
    retryOrGiveUp(1, "reconnect LAN %1", &UIRouterSetupDetect::connectLan, GiveUpToHelp);
}

void UIRouterSetupDetect::onRouterFound(bool viaLan, const QString &mac, const QString &soapHost)
{
    pagesLog().debug(QStringLiteral("LOCKDOWN: LAN ? %1 %2 %3").arg(viaLan ? 1 : 0).arg(logSafe(mac), soapHost));

    // The members serve the later steps of this page, the globals the pages that follow.
    m_foundOverLan = viaLan;
    m_routerMac = mac;
    g_routerViaLan = viaLan;
    g_routerMac = mac;

    AppService *app = service();
    app->soapCore()->setHost(soapHost);
    // The new name must exist before it is saved as the profile name and before changeWifiName()
    // starts. The rename and the profile write both read it back through wifiName(), so the
    // router, the profile and the setting agree.
    app->generateWifiName();
    app->setConfig(QStringLiteral("WlanProfileName"), app->wifiName());
    app->setConfig(QStringLiteral("RouterMac"), g_routerMac);

    // The rename gets its own repeat, whatever discovery used up.
    m_retryCount = 0;
    changeWifiName();
}

void UIRouterSetupDetect::changeWifiName()
{
    pagesLog().debug(QStringLiteral("changeWifiName start"));
    // The password is null here; this step gives the router its new name.
    m_op = service()->bean()->changeRouterWifiPassword(QString(), service()->wifiName(), true, true);
    connect(m_op, &AsyncOp::finished, this, &UIRouterSetupDetect::onChangeWifiNameFinished);
}

void UIRouterSetupDetect::onChangeWifiNameFinished()
{
    AsyncOp *op = takeFinishedOp(m_op);
    if (!op)
        return;
    const int status = op->status();
    pagesLog().debug(QStringLiteral("changeWifiName result: %1").arg(status));

    if (status == StatusOk) {
        // Cleared so that a repeated rename does not cost the profile write its one repeat.
        m_retryCount = 0;
        pagesLog().debug(QStringLiteral("Now try to write WLAN profile %1").arg(logSafe(service()->wifiName())));
        startCreateProfile();
        return;
    }
    retryOrGiveUp(1, "redo changeWifiName %1", &UIRouterSetupDetect::changeWifiName, GiveUpToHelp);
}

void UIRouterSetupDetect::startCreateProfile()
{
    // Written without a password, matching the null one passed with the rename.
    m_op = service()->system()->createWlanProfile(service()->wifiName(), QString());
    connect(m_op, &AsyncOp::finished, this, &UIRouterSetupDetect::onCreateProfileFinished);
}

void UIRouterSetupDetect::onCreateProfileFinished()
{
    AsyncOp *op = takeFinishedOp(m_op);
    if (!op)
        return;
    const int status = op->status();
    pagesLog().debug(QStringLiteral("createWlanProfile result: %1").arg(status));

    // Over the cable the PC does not need the profile to reach the router.
    if (status != StatusOk && !m_foundOverLan) {
        // Over WiFi the profile is needed to rejoin under the new name, so two failed writes end
        // at the help page.
        retryOrGiveUp(1, "redo createProfile %1", &UIRouterSetupDetect::startCreateProfile, GiveUpToHelp);
        return;
    }

    // Also runs after a failed write if the router was found over the cable; the flag tells the
    // reconnection which way to go.
    m_op = reconnectSetUpRouter(service(), m_routerMac, m_foundOverLan);
    connect(m_op, &AsyncOp::finished, this, &UIRouterSetupDetect::onReconnectFinished);
}

void UIRouterSetupDetect::onReconnectFinished()
{
    AsyncOp *op = takeFinishedOp(m_op);
    if (!op)
        return;
    const int status = op->status();
    pagesLog().debug(QStringLiteral("reconnectRouter result: %1").arg(status));

    if (status == StatusOk) {
        pagesLog().debug(QStringLiteral("reconnect OK!"));
        navigate(QStringLiteral("RouterWanDetect"));
    } else {
        pagesLog().debug(QStringLiteral("reconnect failed, need some help?"));
        // There is no repeat at this step, and the help page gets its own text id, unlike the
        // other failures above.
        navigate(QString::fromLatin1(kHelp), {{QStringLiteral("textId"), 110222}});
    }
}
