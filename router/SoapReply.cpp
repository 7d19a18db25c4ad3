#include "router/SoapReply.h"

#include "base/AsyncOp.h"
#include "base/RawText.h"

#include <QSet>
#include <QXmlStreamReader>

#include <algorithm>

namespace SoapReply {

Outcome judge(bool networkError, int httpStatus, const QByteArray &body)
{
    Outcome out;
    if (networkError && body.isEmpty()) {
        out.step = Step::NetworkError;
        out.status = StatusHttpFailed;
        return out;
    }
    if (httpStatus != 200) {
        out.step = Step::BadStatus;
        out.status = StatusHttpFailed;
        return out;
    }
    out.step = Step::Walked;
    out.status = walkBody(body, &out.responseCode, &out.response);
    if (out.status != StatusOk) {
        out.responseCode = QString();
        out.response.clear();
    }
    return out;
}

namespace {

// A router's field text may hold bytes that XML cannot carry: bytes that are
// not UTF-8 and the C0 controls other than TAB, LF and CR (a WiFi name is
// any 32 bytes). Before the walk each such byte becomes one code point of a
// private-use block that the body does not use, which the reader takes as
// text; in character data it is turned back (the byte's RawText escape, or
// the control itself), anywhere in markup it is a broken reply.
const char32_t kFirstBlock = 0xF00;
const char32_t kLastBlock = 0x10FE;

bool isCarriedControl(char16_t c)
{
    return c < 0x20 && c != '\t' && c != '\n' && c != '\r';
}

bool isRawByte(char16_t c)
{
    return c >= 0xDC80 && c <= 0xDCFF;
}

// The base of a 256-code-point block of planes 15 and 16 that the text does
// not use, 0 when every one is used. The block at the end of each plane
// holds two noncharacters and is not offered.
char32_t freeBlock(const QString &text)
{
    QSet<char32_t> used;
    for (int i = 0; i + 1 < text.size(); ++i) {
        if (text.at(i).isHighSurrogate() && text.at(i + 1).isLowSurrogate()) {
            used.insert(QChar::surrogateToUcs4(text.at(i), text.at(i + 1)) >> 8);
            ++i;
        }
    }
    for (char32_t block = kFirstBlock; block <= kLastBlock; ++block) {
        if ((block & 0xFF) != 0xFF && !used.contains(block))
            return block << 8;
    }
    return 0;
}

QString withPlaceholders(const QString &text, char32_t base)
{
    QString out;
    out.reserve(text.size() + 16);
    for (int i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            out.append(text.at(i));
            out.append(text.at(++i));
        } else if (isRawByte(c) || isCarriedControl(c)) {
            const char32_t cp = base + (isRawByte(c) ? c - 0xDC00 : c);
            out.append(QChar(QChar::highSurrogate(cp)));
            out.append(QChar(QChar::lowSurrogate(cp)));
        } else {
            out.append(text.at(i));
        }
    }
    return out;
}

bool holdsPlaceholder(QStringView s, char32_t base)
{
    for (qsizetype i = 0; i + 1 < s.size(); ++i) {
        if (s.at(i).isHighSurrogate() && s.at(i + 1).isLowSurrogate()) {
            const char32_t cp = QChar::surrogateToUcs4(s.at(i), s.at(i + 1));
            if (cp >= base && cp <= base + 0xFF)
                return true;
            ++i;
        }
    }
    return false;
}

QString restored(QStringView s, char32_t base)
{
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (i + 1 < s.size() && s.at(i).isHighSurrogate() && s.at(i + 1).isLowSurrogate()) {
            const char32_t cp = QChar::surrogateToUcs4(s.at(i), s.at(i + 1));
            if (cp >= base && cp <= base + 0xFF) {
                const char16_t b = char16_t(cp - base);
                out.append(QChar(b >= 0x80 ? char16_t(0xDC00 + b) : b));
            } else {
                out.append(s.at(i));
                out.append(s.at(i + 1));
            }
            ++i;
        } else {
            out.append(s.at(i));
        }
    }
    return out;
}

// Markup of the current token: names, attributes, declarations; the part
// of the reply in which a carried byte is not text but a broken reply.
bool markupHoldsPlaceholder(const QXmlStreamReader &xml, char32_t base)
{
    auto in = [base](QStringView s) { return holdsPlaceholder(s, base); };
    switch (xml.tokenType()) {
    case QXmlStreamReader::StartDocument:
        return in(xml.documentVersion()) || in(xml.documentEncoding());
    case QXmlStreamReader::StartElement:
        if (in(xml.qualifiedName()))
            return true;
        for (const QXmlStreamAttribute &a : xml.attributes()) {
            if (in(a.qualifiedName()) || in(a.value()))
                return true;
        }
        for (const QXmlStreamNamespaceDeclaration &d : xml.namespaceDeclarations()) {
            if (in(d.prefix()) || in(d.namespaceUri()))
                return true;
        }
        return false;
    case QXmlStreamReader::EndElement:
        return in(xml.qualifiedName());
    case QXmlStreamReader::DTD:
        return in(xml.text());
    case QXmlStreamReader::EntityReference:
        return in(xml.name());
    case QXmlStreamReader::ProcessingInstruction:
        return in(xml.processingInstructionTarget()) || in(xml.processingInstructionData());
    default:
        return false;
    }
}

int walk(QXmlStreamReader &xml, char32_t base, QString *responseCode, QVariantMap *response)
{
    int depth = 0;
    bool inBody = false;
    QString text;
    QString code;
    QVariantMap fields;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (base && markupHoldsPlaceholder(xml, base))
            return StatusSoapBadReply;
        switch (token) {
        case QXmlStreamReader::StartElement:
            text = QString(QLatin1String(""));
            ++depth;
            if (depth == 1
                && xml.name().compare(QLatin1String("Envelope"), Qt::CaseInsensitive) != 0)
                return StatusSoapBadReply;
            if (depth == 2 && xml.name().compare(QLatin1String("Body"), Qt::CaseInsensitive) == 0)
                inBody = true;
            break;
        case QXmlStreamReader::Characters:
            text = base ? restored(xml.text(), base) : xml.text().toString();
            break;
        case QXmlStreamReader::EndElement:
            if (depth == 2) {
                inBody = false;
            } else if (depth == 3 && inBody) {
                if (xml.name().endsWith(QLatin1String("ResponseCode"), Qt::CaseInsensitive))
                    code = text;
            } else if (depth == 4 && inBody) {
                fields.insert(xml.name().toString(), text);
            }
            --depth;
            break;
        default:
            break;
        }
    }
    if (xml.hasError())
        return StatusSoapBadReply;
    *responseCode = code;
    *response = fields;
    return StatusOk;
}

// A body in another encoding than UTF-8 (a UTF-16 mark, or a declaration
// that names another) is read as it says.
bool declaresOtherEncoding(const QByteArray &body)
{
    if (body.startsWith("\xFE\xFF") || body.startsWith("\xFF\xFE"))
        return true;
    QXmlStreamReader xml(body);
    if (xml.readNext() != QXmlStreamReader::StartDocument)
        return false;
    const QStringView enc = xml.documentEncoding();
    return !enc.isEmpty() && enc.compare(QLatin1String("utf-8"), Qt::CaseInsensitive) != 0
        && enc.compare(QLatin1String("utf8"), Qt::CaseInsensitive) != 0;
}

} // namespace

int walkBody(const QByteArray &body, QString *responseCode, QVariantMap *response)
{
    const QString decoded = RawText::decode(body);
    const bool carries = RawText::hasRawBytes(decoded)
        || std::any_of(decoded.cbegin(), decoded.cend(), [](QChar c) { return isCarriedControl(c.unicode()); });
    if (!carries || declaresOtherEncoding(body)) {
        QXmlStreamReader xml(body);
        return walk(xml, 0, responseCode, response);
    }
    const char32_t base = freeBlock(decoded);
    if (!base)
        return StatusSoapBadReply;
    QXmlStreamReader xml(withPlaceholders(decoded, base));
    return walk(xml, base, responseCode, response);
}

} // namespace SoapReply
