/*
 * Carries arbitrary bytes through QString and back without loss, and renders such text for people
 * and for logs. decode() shifts each invalid byte by kEscapeBase and encode() subtracts it again,
 * so both must use the same offset. The functions that scan a QString take a proper surrogate pair
 * as one unit before testing for an escaped byte. No state is kept between calls.
 */
#include "base/RawText.h"

namespace RawText {

namespace {

const char16_t kEscapeBase = 0xDC00;
const char16_t kReplacement = 0xFFFD;

bool isEscapedByte(char16_t c)
{
    // Bytes below 0x80 are valid on their own and never escaped, so the range starts at 0xDC80.
    return c >= 0xDC80 && c <= 0xDCFF;
}

// Length of the valid UTF-8 sequence at p (shortest form, no surrogates,
// at most U+10FFFF), or 0 when the byte there does not start one.
int sequenceLength(const unsigned char *p, int left, char32_t *cp)
{
    const unsigned char b = p[0];
    if (b < 0x80) {
        *cp = b;
        return 1;
    }
    int len;
    char32_t min;
    char32_t v;
    // 0xC0 and 0xC1 could only begin overlong forms, and leads above 0xF4 would pass U+10FFFF.
    if (b >= 0xC2 && b <= 0xDF) {
        len = 2, min = 0x80, v = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        len = 3, min = 0x800, v = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4, min = 0x10000, v = b & 0x07;
    } else {
        return 0;
    }
    // Must come before the loop, which reads p[1] to p[len - 1]; a sequence cut off by the end
    // counts as invalid.
    if (left < len)
        return 0;
    for (int i = 1; i < len; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        v = (v << 6) | (p[i] & 0x3F);
    }
    // E0 80 80 gives 0, below min 0x800, so it is refused as overlong. ED B2 80 would give U+DC80,
    // the same unit as an escaped byte 0x80, so accepting surrogates would break the round trip.
    if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF))
        return 0;
    *cp = v;
    return len;
}

void appendUtf8(QByteArray *out, char32_t cp)
{
    if (cp < 0x80) {
        out->append(char(cp));
    } else if (cp < 0x800) {
        out->append(char(0xC0 | (cp >> 6)));
        out->append(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out->append(char(0xE0 | (cp >> 12)));
        out->append(char(0x80 | ((cp >> 6) & 0x3F)));
        out->append(char(0x80 | (cp & 0x3F)));
    } else {
        out->append(char(0xF0 | (cp >> 18)));
        out->append(char(0x80 | ((cp >> 12) & 0x3F)));
        out->append(char(0x80 | ((cp >> 6) & 0x3F)));
        out->append(char(0x80 | (cp & 0x3F)));
    }
}

} // namespace

QString decode(const QByteArray &bytes)
{
    QString out;
    out.reserve(bytes.size());
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
    const int n = int(bytes.size());
    for (int i = 0; i < n;) {
        char32_t cp = 0;
        const int len = sequenceLength(p + i, n - i, &cp);
        if (len == 0) {
            // Byte 0xFF becomes U+DCFF. Only one byte is consumed, so a valid sequence starting at
            // the next byte is still recognised.
            out.append(QChar(char16_t(kEscapeBase + p[i])));
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            out.append(QChar(QChar::highSurrogate(cp)));
            out.append(QChar(QChar::lowSurrogate(cp)));
        } else {
            out.append(QChar(char16_t(cp)));
        }
        i += len;
    }
    return out;
}

QByteArray encode(const QString &text)
{
    QByteArray out;
    out.reserve(text.size());
    const int n = int(text.size());
    for (int i = 0; i < n; ++i) {
        const char16_t c = text.at(i).unicode();
        // The pair test comes first because a low half can fall in the escape range: U+1F480 is
        // D83D DC80, and its second unit is no raw byte.
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(text.at(i + 1).unicode())) {
            appendUtf8(&out, QChar::surrogateToUcs4(c, text.at(i + 1).unicode()));
            ++i;
        } else if (isEscapedByte(c)) {
            out.append(char(c - kEscapeBase));
        } else if (QChar::isSurrogate(c)) {
            appendUtf8(&out, kReplacement);
        } else {
            appendUtf8(&out, c);
        }
    }
    return out;
}

bool hasRawBytes(const QString &text)
{
    for (int i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text.at(i + 1).unicode()))
            ++i;
        else if (isEscapedByte(c))
            return true;
    }
    return false;
}

QString display(const QString &text)
{
    // Replacement is one unit for one, so the length stays the same while the loop runs.
    QString out = text;
    for (int i = 0; i < out.size(); ++i) {
        const char16_t c = out.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < out.size() && QChar::isLowSurrogate(out.at(i + 1).unicode()))
            ++i;
        else if (QChar::isSurrogate(c))
            out[i] = QChar(kReplacement);
    }
    return out;
}

QString forLog(const QString &text)
{
    QString out;
    out.reserve(text.size());
    const int n = int(text.size());
    for (int i = 0; i < n; ++i) {
        const char16_t c = text.at(i).unicode();
        switch (c) {
        // Doubling keeps a literal backslash in the text distinct from the escapes added below.
        // Here continue moves on to the next character, while break only leaves the switch.
        case '\\': out += QLatin1String("\\\\"); continue;
        case '\r': out += QLatin1String("\\r"); continue;
        case '\n': out += QLatin1String("\\n"); continue;
        case '\t': out += QLatin1String("\\t"); continue;
        default: break;
        }
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(text.at(i + 1).unicode())) {
            out += text.at(i);
            out += text.at(++i);
        } else if (isEscapedByte(c)) {
            out += QStringLiteral("\\x%1").arg(uint(c - kEscapeBase), 2, 16, QLatin1Char('0'));
        } else if (c < 0x20 || c == 0x7f) {
            out += QStringLiteral("\\x%1").arg(uint(c), 2, 16, QLatin1Char('0'));
        } else if ((c >= 0x80 && c < 0xa0) || c == 0x2028 || c == 0x2029 || QChar::isSurrogate(c)) {
            out += QStringLiteral("\\u%1").arg(uint(c), 4, 16, QLatin1Char('0'));
        } else {
            out += text.at(i);
        }
    }
    return out;
}

} // namespace RawText
