// The update manifest and the version rule on any bytes. The whole input is
// the manifest's body; its first three lines also serve as three versions
// for the order's own laws.
#include "fuzz/FuzzCheck.h"

#include "app/PlovaneUpdateRules.h"

#include <QStringList>

#include <cstddef>
#include <cstdint>

namespace {

const QString kOwn = QStringLiteral(ZAVMO_VERSION);
const QString kHost = QStringLiteral("127.0.0.1:8080");

int sign(qint64 v)
{
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

bool fourParts(const QString &v)
{
    return v.split(QLatin1Char('.'), Qt::KeepEmptyParts).size() == 4;
}

void checkOrder(const QString &a, const QString &b, const QString &c)
{
    const qint64 ab = UpdateRules::compareVersions(a, b);
    const qint64 ba = UpdateRules::compareVersions(b, a);
    FUZZ_CHECK(UpdateRules::compareVersions(a, a) == 0);
    if (a == b)
        FUZZ_CHECK(ab == 0);
    else if (!fourParts(a) || !fourParts(b))
        FUZZ_CHECK(ab == -1 && ba == -1); // either way the other one counts as newer
    else
        FUZZ_CHECK(sign(ab) == -sign(ba));

    if (fourParts(a) && fourParts(b) && fourParts(c)) {
        const int bc = sign(UpdateRules::compareVersions(b, c));
        const int ac = sign(UpdateRules::compareVersions(a, c));
        if (sign(ab) == bc)
            FUZZ_CHECK(ac == bc);
        if (sign(ab) == 0)
            FUZZ_CHECK(ac == bc);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char *>(data), qsizetype(size));
    const UpdateRules::Manifest m = UpdateRules::readManifest(body);
    // The line ends at the first LF, which takes one CR before it along.
    const qsizetype lf = body.indexOf('\n');
    FUZZ_CHECK(!m.line.contains(QLatin1Char('\n')));
    if (lf >= 0 && body.left(lf).endsWith('\r'))
        FUZZ_CHECK(QString::fromUtf8(body.left(lf - 1)) == m.line);
    FUZZ_CHECK(m.fieldCount == int(m.line.count(QLatin1Char(','))) + 1);
    if (m.fieldCount == 3) {
        FUZZ_CHECK(m.version + QLatin1Char(',') + m.fileName + QLatin1Char(',')
                       + QString::fromUtf8(m.md5)
                   == m.line);
    } else {
        FUZZ_CHECK(m.version.isEmpty() && m.fileName.isEmpty() && m.md5.isEmpty());
    }

    // A file name that passes stays one file in the update folder of the
    // configured host.
    if (UpdateRules::isSafeFileName(m.fileName)) {
        const QUrl url = UpdateRules::fileUrl(kHost, m.fileName);
        if (url.isValid()) {
            FUZZ_CHECK(url.scheme() == QLatin1String("http"));
            FUZZ_CHECK(url.host() == QLatin1String("127.0.0.1") && url.port() == 8080);
            FUZZ_CHECK(url.userInfo().isEmpty() && !url.hasQuery() && !url.hasFragment());
            FUZZ_CHECK(url.path(QUrl::FullyDecoded) == QLatin1String("/k7045/cn/") + m.fileName);
        }
    }

    const QList<QByteArray> lines = body.split('\n');
    const QString a = QString::fromUtf8(lines.value(0));
    const QString b = QString::fromUtf8(lines.value(1));
    const QString c = QString::fromUtf8(lines.value(2));
    checkOrder(kOwn, m.version, a);
    checkOrder(a, b, c);
    checkOrder(c, a, b);
    return 0;
}
