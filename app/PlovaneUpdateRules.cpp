// The self-update's rules that need no network.
#include "app/PlovaneUpdateRules.h"

#include "app/PlovaneSettings.h"

#include <QStringList>

namespace {

const char kUpdateFolder[] = "/k7045/cn/";
const int kLoggedChars = 200;

} // namespace

namespace UpdateRules {

QUrl fileUrl(const QString &hostSetting, const QString &fileName)
{
    // The name is appended as given; isSafeFileName() is not called here, so that check is a
    // separate step for the caller.
    return hostSettingUrl(hostSetting, QLatin1String(kUpdateFolder) + fileName);
}

bool isSafeFileName(const QString &name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
        switch (c.unicode()) {
        case '/':
        case '\\':
        case '?':
        case '#':
        case '%':
        case ':':
        case '@':
            return false;
        default:
            break;
        }
    }
    return true;
}

namespace {

// A decimal part as the rule reads it: sign and digits without leading
// zeros; anything else is 0.
struct Part {
    bool negative = false;
    QString digits; // empty for 0
};

Part parsePart(const QString &text)
{
    // "+007" gives digits "7", "-12" gives "12" with the sign set, while "-" and "1a" both give
    // the default Part, which is 0.
    Part p;
    QString t = text.trimmed();
    if (t.startsWith(QLatin1Char('+')) || t.startsWith(QLatin1Char('-'))) {
        p.negative = t.startsWith(QLatin1Char('-'));
        t.remove(0, 1);
    }
    if (t.isEmpty())
        return Part();
    for (const QChar c : t)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return Part();
    int first = 0;
    while (first < t.size() && t.at(first) == QLatin1Char('0'))
        ++first;
    p.digits = t.mid(first);
    // Minus zero becomes plain zero, so 0 has one form only.
    if (p.digits.isEmpty())
        p.negative = false;
    return p;
}

// Sign of |a| - |b| for digit strings without leading zeros.
int compareMagnitude(const QString &a, const QString &b)
{
    // Without leading zeros the longer string is the larger number: "10" beats "9". At equal
    // length, character order is numeric order.
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// a - b when both are small enough to subtract, else only its sign.
qint64 difference(const Part &a, const Part &b)
{
    const int kSmall = 18; // digits that fit twice into a qint64
    // At most 18 digits keeps each value below 10^18, so a difference stays under 2 * 10^18 and
    // fits a qint64.
    if (a.digits.size() <= kSmall && b.digits.size() <= kSmall) {
        const qint64 x = (a.digits.isEmpty() ? 0 : a.digits.toLongLong()) * (a.negative ? -1 : 1);
        const qint64 y = (b.digits.isEmpty() ? 0 : b.digits.toLongLong()) * (b.negative ? -1 : 1);
        return x - y;
    }
    if (a.negative != b.negative)
        return a.negative ? -1 : 1;
    // Of two negative numbers the one with the larger magnitude is the smaller, hence the flipped
    // sign.
    const int magnitude = compareMagnitude(a.digits, b.digits);
    return a.negative ? -magnitude : magnitude;
}

} // namespace

qint64 compareVersions(const QString &own, const QString &announced)
{
    // Identical texts are equal even when malformed. Otherwise a version without exactly four
    // parts yields -1, so the announced one counts as newer.
    if (own == announced)
        return 0;
    const QStringList a = own.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    const QStringList n = announced.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    if (a.size() != 4 || n.size() != 4)
        return -1;
    // The fourth number weighs more than the third.
    for (int i : {0, 1, 3, 2}) {
        const qint64 d = difference(parsePart(a.at(i)), parsePart(n.at(i)));
        if (d != 0)
            return d;
    }
    return 0;
}

QString firstLine(const QByteArray &body)
{
    QByteArray line = body;
    const int end = line.indexOf('\n');
    if (end >= 0)
        line.truncate(end);
    if (line.endsWith('\r'))
        line.chop(1);
    return QString::fromUtf8(line);
}

Manifest readManifest(const QByteArray &body)
{
    Manifest m;
    m.line = firstLine(body);
    const QStringList fields = m.line.split(QLatin1Char(','), Qt::KeepEmptyParts);
    m.fieldCount = int(fields.size());
    if (m.fieldCount == 3) {
        m.version = fields.at(0);
        m.fileName = fields.at(1);
        // Fields are taken untrimmed, and the checksum keeps the case it was sent in, whereas
        // UpdateDownload::md5Hex() is lower case.
        m.md5 = fields.at(2).toUtf8();
    }
    return m;
}

QString forLog(const QString &text)
{
    if (text.size() <= kLoggedChars)
        return text;
    // arg() applies to the suffix alone, so a "%1" inside the text is left as it is.
    return text.left(kLoggedChars) + QStringLiteral("... (%1 characters)").arg(text.size());
}

} // namespace UpdateRules
