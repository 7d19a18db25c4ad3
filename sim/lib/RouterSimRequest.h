// A SOAP request as the router's SOAP server reads it: the envelope parsed
// into session, service, action and arguments, and the checks the server
// makes before it runs the action (content type, SOAPAction header,
// envelope version, required arguments). Free of the simulator's state, so
// that anything holding the headers and body of a request can call it.
#pragma once

#include "sim/lib/SimHttp.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

using SoapFields = QList<QPair<QString, QString>>;

// The envelope of one request.
struct SoapCall
{
    bool ok = false;    // well-formed, root Envelope, an action element in its Body
    QString envelopeNs; // namespace of the root element
    QString sessionId;  // text of SessionID in the Header
    QString urn;        // namespace of the action element
    QString action;     // its local name
    SoapFields args;    // its children, in order
};

SoapCall parseSoapCall(const QByteArray &body);

// Why the server refuses a request; an empty reason means accepted.
struct SoapRefusal
{
    QString reason;    // one of the kRefused* texts
    int errorCode = 0; // UPnP error: 401 Invalid Action, 402 Invalid Args
    QString detail;    // what was wrong: the header seen, the missing arguments
    bool refused() const { return !reason.isEmpty(); }
};

extern const char kRefusedContentType[];       // Content-Type absent or not text/xml
extern const char kRefusedSoapActionMissing[]; // no SOAPAction header
extern const char kRefusedBody[];              // not a SOAP call
extern const char kRefusedEnvelope[];          // envelope not of SOAP 1.1
extern const char kRefusedSoapAction[];        // SOAPAction not "URN#Action" of the body
extern const char kRefusedArguments[];         // a required argument missing

struct CheckedSoapRequest
{
    SoapCall call;
    bool hasSoapAction = false;
    QString soapAction; // the header without its enclosing quotes
    SoapRefusal refusal;
};

// Parses and checks one request (headers as sent, body as sent).
CheckedSoapRequest checkSoapRequest(const SimHeaders &headers, const QByteArray &body);

// "DeviceInfo" for "urn:Pendrax-ROUTER:service:DeviceInfo:1"; any other
// text unchanged.
QString soapServiceName(const QString &urn);

// Arguments an action cannot do without ("Service", "Action"); empty for
// actions without arguments and for actions the router does not know.
QStringList requiredSoapArguments(const QString &service, const QString &action);

// The HTTP 500 body of a refusal: a SOAP fault with the UPnP error in its
// detail and the error code as ResponseCode beside it.
QByteArray soapRefusalEnvelope(const SoapRefusal &refusal);
