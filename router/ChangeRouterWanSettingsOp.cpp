/*
 * Turns a map of WAN settings into one WANIPConnection request and reports whether the router took
 * it. start() picks the action and its argument lists from the connection type, and
 * onSoapFinished() judges the answer. Names and values are parallel lists, so their order must
 * agree.
 */
#include "router/ChangeRouterWanSettingsOp.h"

#include "router/SoapCore.h"

#include <QStringList>

ChangeRouterWanSettingsOp::ChangeRouterWanSettingsOp(BeanImpl *owner, const QVariantMap &settings)
    : RouterOp(owner), m_settings(settings)
{
}

QString ChangeRouterWanSettingsOp::setting(const char *key) const
{
    // A missing key gives an empty string, which is then sent as an empty argument.
    return m_settings.value(QLatin1String(key)).toString();
}

void ChangeRouterWanSettingsOp::start()
{
    const QString type = setting("ConnectionType");
    QString action;
    QStringList names;
    QStringList values;
    // Case does not matter, so "static" and "STATIC" both come here. A static address uses an
    // action of its own with six arguments.
    if (type.compare(QLatin1String("static"), Qt::CaseInsensitive) == 0) {
        action = QStringLiteral("SetIPInterfaceInfo");
        names = QStringList{QStringLiteral("NewAddressingType"), QStringLiteral("NewExternalIPAddress"),
                            QStringLiteral("NewSubnetMask"),     QStringLiteral("NewDefaultGateway"),
                            QStringLiteral("NewPrimaryDNS"),     QStringLiteral("NewSecondaryDNS")};
        // The type is sent in this fixed spelling, however the map wrote it.
        values = QStringList{QStringLiteral("Static"),  setting("ExternalIPAddress"), setting("SubnetMask"),
                             setting("DefaultGateway"), setting("PrimaryDNS"),        setting("SecondaryDNS")};
    } else {
        // Any type other than static or PPPoE, an empty one included, ends up as DHCP.
        const bool pppoe = type.compare(QLatin1String("pppoe"), Qt::CaseInsensitive) == 0;
        action = QStringLiteral("SetConnectionType");
        // The values below are filled in by index, so moving a name in this list means changing
        // those indexes as well.
        names = QStringList{QStringLiteral("NewConnectionType"),    QStringLiteral("NewISPLoginname"),
                            QStringLiteral("NewISPPassword"),       QStringLiteral("NewConnectionMode"),
                            QStringLiteral("Newidletimer"),         QStringLiteral("NewConnectionID"),
                            QStringLiteral("NewPPTPMyIP"),          QStringLiteral("NewPPTPServerIP"),
                            QStringLiteral("NewBigpondAuthServer"), QStringLiteral("NewPrimaryDNS"),
                            QStringLiteral("NewSecondaryDNS"),      QStringLiteral("NewNATEnable")};
        // Every argument is sent, the unused ones empty.
        values = QStringList(names.size(), QString(QLatin1String("")));
        values[0] = pppoe ? QStringLiteral("PPPoE") : QStringLiteral("DHCP");
        if (pppoe) {
            // Entries 1 to 3 are the login name, the password and the connection mode. Entries 4
            // to 11 stay empty for PPPoE, and for DHCP so does everything after entry 0.
            values[1] = setting("ISPLoginname");
            values[2] = setting("ISPPassword");
            values[3] = QStringLiteral("AlwaysOn");
        }
    }
    SoapCore *core = soapCore();
    // Set right before the request because the SoapCore is shared and may still hold another
    // operation's mode.
    core->setWrapMode(false, QString());
    await(core->invoke(QStringLiteral("WANIPConnection"), action, names, values),
          &ChangeRouterWanSettingsOp::onSoapFinished);
}

void ChangeRouterWanSettingsOp::onSoapFinished()
{
    AsyncOp *request = completed();
    if (!request)
        return;
    // An answer that passOn() or numericTest() stops does not reach the verdict below.
    if (passOn(request) || !numericTest(request))
        return;
    // Any code counts as taken, except a refusal: nothing was stored then.
    notifyFinished(refused(request) ? StatusFailed : StatusOk);
}
