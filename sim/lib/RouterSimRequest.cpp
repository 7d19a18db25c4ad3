/*
 * Turns the raw headers and body of a SOAP request into an accepted or refused call.
 * checkSoapRequest parses the body first, so the parsed call is filled in as far as it went even
 * when the request is refused. It then runs its checks in a fixed order and returns at the first
 * that fails, so a request with several faults reports just the earliest. The action and namespace
 * found in the body drive the last two checks: the SOAPAction header must name the same pair, and
 * the pair selects the list of required arguments. Nothing is kept between calls apart from
 * constant tables.
 */
#include "sim/lib/RouterSimRequest.h"

#include <QHash>
#include <QXmlStreamReader>

const char kRefusedContentType[] = "content-type";
const char kRefusedSoapActionMissing[] = "soapaction-missing";
const char kRefusedBody[] = "body";
const char kRefusedEnvelope[] = "envelope";
const char kRefusedSoapAction[] = "soapaction";
const char kRefusedArguments[] = "arguments";

namespace {

const char kUrnPrefix[] = "urn:Pendrax-ROUTER:service:";
const char kSoap11Envelope[] = "http://schemas.xmlsoap.org/soap/envelope/";
const int kInvalidAction = 401;
const int kInvalidArgs = 402;

const QStringList &wlanArgs()
{
    static const QStringList a = {QStringLiteral("NewSSID"), QStringLiteral("NewRegion"),
                                  QStringLiteral("NewChannel"), QStringLiteral("NewWirelessMode")};
    return a;
}

// Every argument of every action the router takes arguments for; an empty
// value counts as given, an absent element does not.
const QHash<QString, QStringList> &requiredTable()
{
    // Built on the first call and then shared by reference. Keys have the form "Service#Action",
    // the same text requiredSoapArguments puts together. Names are matched with their case, so an
    // entry such as "Newidletimer" has to keep its spelling.
    static const QHash<QString, QStringList> t = {
        {QStringLiteral("DeviceConfig#ConfigurationStarted"), {QStringLiteral("NewSessionID")}},
        {QStringLiteral("DeviceConfig#ConfigurationFinished"), {QStringLiteral("NewStatus")}},
        {QStringLiteral("WLANConfiguration#SetWLANNoSecurity"), wlanArgs()},
        {QStringLiteral("WLANConfiguration#SetWLANWPAPSKByPassphrase"),
         wlanArgs() + QStringList{QStringLiteral("NewWPAEncryptionModes"), QStringLiteral("NewWPAPassphrase")}},
        {QStringLiteral("LANConfigSecurity#SetConfigPassword"), {QStringLiteral("NewPassword")}},
        {QStringLiteral("WANIPConnection#SetIPInterfaceInfo"),
         {QStringLiteral("NewAddressingType"), QStringLiteral("NewExternalIPAddress"),
          QStringLiteral("NewSubnetMask"), QStringLiteral("NewDefaultGateway"), QStringLiteral("NewPrimaryDNS"),
          QStringLiteral("NewSecondaryDNS")}},
        {QStringLiteral("WANIPConnection#SetConnectionType"),
         {QStringLiteral("NewConnectionType"), QStringLiteral("NewISPLoginname"), QStringLiteral("NewISPPassword"),
          QStringLiteral("NewConnectionMode"), QStringLiteral("Newidletimer"), QStringLiteral("NewConnectionID"),
          QStringLiteral("NewPPTPMyIP"), QStringLiteral("NewPPTPServerIP"),
          QStringLiteral("NewBigpondAuthServer"), QStringLiteral("NewPrimaryDNS"),
          QStringLiteral("NewSecondaryDNS"), QStringLiteral("NewNATEnable")}},
    };
    return t;
}

QByteArray headerOf(const SimHeaders &headers, const QByteArray &name)
{
    // The first header of that name wins. The null array returned when there is none is what
    // checkSoapRequest tests with isNull to tell an absent header.
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return QByteArray();
}

SoapRefusal refusal(const char *reason, int code, const QString &detail)
{
    return {QLatin1String(reason), code, detail};
}

} // namespace

SoapCall parseSoapCall(const QByteArray &body)
{
    SoapCall call;
    QXmlStreamReader xml(body);
    // Number of open elements, which is how the parser knows where it is: the root is 1, Header
    // and Body are 2, the action is 3 and its arguments are 4.
    int depth = 0;
    bool inHeader = false, inBody = false, inAction = false;
    QString text;
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement:
            ++depth;
            // Text is dropped at each start and end tag, so an element ends up with the characters
            // since the last tag only. Indentation between elements never reaches a value, and in
            // <a>x<b>y</b>z</a> the text of a is "z".
            text.clear();
            if (depth == 1) {
                // Another root returns at once with ok still false. Envelope, Header and Body are
                // matched in any case, SessionID further down only as written.
                if (xml.name().compare(QLatin1String("Envelope"), Qt::CaseInsensitive) != 0)
                    return call;
                call.envelopeNs = xml.namespaceUri().toString();
            }
            if (depth == 2) {
                inHeader = xml.name().compare(QLatin1String("Header"), Qt::CaseInsensitive) == 0;
                inBody = xml.name().compare(QLatin1String("Body"), Qt::CaseInsensitive) == 0;
            }
            // The first element in the Body is the action. Once its name is set, later siblings
            // leave inAction false and add no arguments.
            if (depth == 3 && inBody && call.action.isEmpty()) {
                inAction = true;
                call.action = xml.name().toString();
                call.urn = xml.namespaceUri().toString();
            }
            break;
        case QXmlStreamReader::Characters:
            text += xml.text();
            break;
        case QXmlStreamReader::EndElement:
            if (depth == 3 && inHeader && xml.name() == QLatin1String("SessionID"))
                call.sessionId = text;
            // Only the action's own children are its arguments, not those
            // of an element beside it.
            if (depth == 4 && inAction)
                call.args.append({xml.name().toString(), text});
            if (depth == 3)
                inAction = false;
            if (depth == 2)
                inHeader = inBody = false;
            // Lowered only after the checks above, so that an end tag is judged at the same depth
            // as its start tag.
            --depth;
            text.clear();
            break;
        default:
            break;
        }
    }
    // A syntax error also ends the loop. Whatever was read before it stays in the call, so callers
    // must look at ok before relying on the other fields.
    call.ok = !xml.hasError() && !call.action.isEmpty();
    return call;
}

QString soapServiceName(const QString &urn)
{
    if (urn.startsWith(QLatin1String(kUrnPrefix)))
        return urn.mid(int(qstrlen(kUrnPrefix))).section(QLatin1Char(':'), 0, 0);
    return urn;
}

QStringList requiredSoapArguments(const QString &service, const QString &action)
{
    // An action without an entry gives an empty list, so an unknown action passes the argument
    // check.
    return requiredTable().value(service + QLatin1Char('#') + action);
}

CheckedSoapRequest checkSoapRequest(const SimHeaders &headers, const QByteArray &body)
{
    CheckedSoapRequest out;
    out.call = parseSoapCall(body);
    const QByteArray soapAction = headerOf(headers, "soapaction");
    out.hasSoapAction = !soapAction.isNull();
    out.soapAction = QString::fromUtf8(soapAction);
    // A lone quote both starts and ends the text; the size check leaves it as it is.
    if (out.soapAction.size() >= 2 && out.soapAction.startsWith(QLatin1Char('"'))
        && out.soapAction.endsWith(QLatin1Char('"')))
        out.soapAction = out.soapAction.mid(1, out.soapAction.size() - 2);

    const QByteArray contentType = headerOf(headers, "content-type");
    // Parameters are cut off before comparing: "text/xml; charset=utf-8" becomes "text/xml". An
    // absent header gives an empty media type and is refused by the same branch.
    const QByteArray mediaType = contentType.split(';').value(0).trimmed();
    if (mediaType.compare("text/xml", Qt::CaseInsensitive) != 0) {
        out.refusal = refusal(kRefusedContentType, kInvalidAction,
                              contentType.isNull() ? QStringLiteral("absent") : QString::fromUtf8(contentType));
        return out;
    }
    if (!out.hasSoapAction) {
        out.refusal = refusal(kRefusedSoapActionMissing, kInvalidAction, QStringLiteral("absent"));
        return out;
    }
    const SoapCall &call = out.call;
    if (!call.ok) {
        out.refusal = refusal(kRefusedBody, kInvalidArgs, QStringLiteral("not a SOAP call"));
        return out;
    }
    if (call.envelopeNs != QLatin1String(kSoap11Envelope)) {
        out.refusal = refusal(kRefusedEnvelope, kInvalidAction, call.envelopeNs);
        return out;
    }
    // The quotes are part of the expected text, so a header without them is refused. The
    // comparison therefore uses the raw header and not out.soapAction, which has lost its quotes.
    const QString expected = QLatin1Char('"') + call.urn + QLatin1Char('#') + call.action + QLatin1Char('"');
    // Byte for byte: a header that is not UTF-8 must not pass as the
    // replacement characters it decodes to.
    if (soapAction != expected.toUtf8()) {
        out.refusal = refusal(kRefusedSoapAction, kInvalidAction, QString::fromUtf8(soapAction));
        return out;
    }
    QStringList missing;
    // Only presence by name counts: extra or repeated arguments do no harm, and the order sent
    // does not matter. All missing names are gathered, in table order, into one detail such as
    // "NewSSID,NewChannel".
    for (const QString &name : requiredSoapArguments(soapServiceName(call.urn), call.action)) {
        bool given = false;
        for (const auto &a : call.args)
            given = given || a.first == name;
        if (!given)
            missing.append(name);
    }
    if (!missing.isEmpty())
        out.refusal = refusal(kRefusedArguments, kInvalidArgs, missing.join(QLatin1Char(',')));
    return out;
}
