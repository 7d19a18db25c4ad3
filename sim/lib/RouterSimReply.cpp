// The router's reply envelopes. Elements go on their own line, ended by
// CR LF, as the router sends them.
#include "sim/lib/RouterSimInternal.h"

#include <QBuffer>
#include <QXmlStreamWriter>

namespace routersim {

namespace {

const char kSoapEnvelope[] = "http://schemas.xmlsoap.org/soap/envelope/";
const char kSoapEncoding[] = "http://schemas.xmlsoap.org/soap/encoding/";
const char kUpnpControl[] = "urn:schemas-upnp-org:control-1-0";

// A writer into a byte array that can also take bytes as they are, where
// the writer would change them.
class EnvelopeWriter
{
public:
    EnvelopeWriter() : m_buffer(&m_out), m_xml(&m_buffer)
    {
        m_buffer.open(QIODevice::WriteOnly);
        m_xml.writeStartDocument();
        newline();
    }

    QXmlStreamWriter &xml() { return m_xml; }
    void newline() { m_xml.writeCharacters(QStringLiteral("\r\n")); }

    // <soap-env:Envelope xmlns:soap-env=".." [soap-env:encodingStyle=".."]>
    void startEnvelope(const QString &root, bool encodingStyle)
    {
        m_xml.writeNamespace(QLatin1String(kSoapEnvelope), QStringLiteral("soap-env"));
        m_xml.writeStartElement(QLatin1String(kSoapEnvelope), root);
        if (encodingStyle)
            m_xml.writeAttribute(QLatin1String(kSoapEnvelope), QStringLiteral("encodingStyle"),
                                 QLatin1String(kSoapEncoding));
        newline();
    }
    void startSoap(const QString &name)
    {
        m_xml.writeStartElement(QLatin1String(kSoapEnvelope), name);
        newline();
    }
    void end()
    {
        m_xml.writeEndElement();
        newline();
    }
    // <name>text</name> and a line break.
    void textLine(const QString &name, const QString &text)
    {
        m_xml.writeStartElement(name);
        routerText(text);
        end();
    }
    // <name>bytes</name>, the content not escaped.
    void rawLine(const QString &name, const QByteArray &bytes)
    {
        m_xml.writeStartElement(name);
        raw(bytes);
        end();
    }

    // A router escapes & < > and writes CR as a reference so that it reads
    // back as CR; quotes and the other control characters go out as they
    // are (the writer would escape the one and refuse the others).
    void routerText(const QString &text)
    {
        int from = 0;
        for (int i = 0; i <= text.size(); ++i) {
            const QChar c = i < text.size() ? text.at(i) : QChar();
            const bool asIs = c == QLatin1Char('"')
                              || (c.unicode() < 0x20 && c != QLatin1Char('\t') && c != QLatin1Char('\n')
                                  && c != QLatin1Char('\r'))
                              || c.unicode() >= 0xFFFE;
            if (i < text.size() && !asIs && c != QLatin1Char('\r'))
                continue;
            m_xml.writeCharacters(text.mid(from, i - from));
            if (c == QLatin1Char('\r'))
                m_xml.writeEntityReference(QStringLiteral("#13"));
            else if (i < text.size())
                m_buffer.write(QString(c).toUtf8());
            from = i + 1;
        }
    }
    void raw(const QByteArray &bytes)
    {
        m_xml.writeCharacters(QString()); // ends the open start tag
        m_buffer.write(bytes);
    }

    QByteArray finish()
    {
        m_buffer.close();
        return m_out;
    }

private:
    QByteArray m_out;
    QBuffer m_buffer;
    QXmlStreamWriter m_xml;
};

// The Fault up to the error code in its detail. A refusal spreads the
// detail over lines and names its namespace; the fault kind's is terse.
void writeFault(EnvelopeWriter &w, const QString &faultCode, bool detailLines, const QString &errorCode)
{
    QXmlStreamWriter &xml = w.xml();
    w.startSoap(QStringLiteral("Fault"));
    w.textLine(QStringLiteral("faultcode"), QStringLiteral("soap-env:") + faultCode);
    w.textLine(QStringLiteral("faultstring"), QStringLiteral("UPnPError"));
    xml.writeStartElement(QStringLiteral("detail"));
    if (detailLines)
        w.newline();
    xml.writeStartElement(QStringLiteral("UPnPError"));
    if (detailLines) {
        xml.writeDefaultNamespace(QLatin1String(kUpnpControl));
        w.newline();
    }
    xml.writeStartElement(QStringLiteral("errorCode"));
    w.raw(errorCode.toUtf8());
    xml.writeEndElement();
    if (detailLines)
        w.newline();
}

} // namespace

QByteArray responseEnvelope(const QString &urn, const QString &action, const Result &r, const QString &root)
{
    EnvelopeWriter w;
    QXmlStreamWriter &xml = w.xml();
    w.startEnvelope(root, true);
    w.startSoap(QStringLiteral("Body"));
    // The prefix as the router writes it, also for a request without a
    // namespace of its own.
    xml.writeStartElement(QStringLiteral("m:") + action + QStringLiteral("Response"));
    xml.writeAttribute(QStringLiteral("xmlns:m"), urn);
    w.newline();
    for (const auto &f : r.fields) {
        if (r.raw.contains(f.first))
            w.rawLine(f.first, r.raw.value(f.first));
        else
            w.textLine(f.first, f.second);
    }
    w.end();
    if (r.codeElement)
        w.textLine(QStringLiteral("ResponseCode"), r.code);
    w.end();
    w.end();
    return w.finish();
}

QByteArray faultEnvelope(const QString &code)
{
    EnvelopeWriter w;
    w.startEnvelope(QStringLiteral("Envelope"), false);
    w.startSoap(QStringLiteral("Body"));
    writeFault(w, QStringLiteral("Client"), false, code);
    w.xml().writeEndElement(); // UPnPError
    w.xml().writeEndElement(); // detail
    w.newline();
    w.end(); // Fault
    w.rawLine(QStringLiteral("ResponseCode"), code.toUtf8());
    w.end();
    w.end();
    return w.finish();
}

QByteArray headerOnlyEnvelope(const QString &sessionId)
{
    EnvelopeWriter w;
    w.startEnvelope(QStringLiteral("Envelope"), false);
    w.xml().writeStartElement(QLatin1String(kSoapEnvelope), QStringLiteral("Header"));
    w.xml().writeStartElement(QStringLiteral("SessionID"));
    w.raw(sessionId.toUtf8());
    w.xml().writeEndElement();
    w.end(); // Header
    w.end();
    return w.finish();
}

SimHeaders xmlHeaders()
{
    return {{"Content-Type", "text/xml; charset=\"utf-8\""}, {"Server", "zavmo-routersim"}};
}

} // namespace routersim

QByteArray soapRefusalEnvelope(const SoapRefusal &r)
{
    using routersim::EnvelopeWriter;
    // A request of another SOAP version is answered as SOAP 1.1 prescribes.
    const QString faultCode = r.reason == QLatin1String(kRefusedEnvelope) ? QStringLiteral("VersionMismatch")
                                                                          : QStringLiteral("Client");
    const QString description = r.errorCode == 402 /* Invalid Args */ ? QStringLiteral("Invalid Args")
                                                                        : QStringLiteral("Invalid Action");
    EnvelopeWriter w;
    w.startEnvelope(QStringLiteral("Envelope"), true);
    w.startSoap(QStringLiteral("Body"));
    routersim::writeFault(w, faultCode, true, QString::number(r.errorCode));
    w.textLine(QStringLiteral("errorDescription"), description);
    w.end(); // UPnPError
    w.end(); // detail
    w.end(); // Fault
    w.textLine(QStringLiteral("ResponseCode"), QString::number(r.errorCode));
    w.end();
    w.end();
    return w.finish();
}
