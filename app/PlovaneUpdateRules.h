#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

// The rules of the self-update that need no network: the update URL, the
// file names accepted from the manifest, the version order.
namespace UpdateRules {
// "http://HOST/k7045/cn/NAME" with HOST the setting (host or host:port);
// invalid when the setting is no plain host.
QUrl fileUrl(const QString &hostSetting, const QString &fileName);
// A manifest's file name that stays a file in the update folder: no
// separators, no query or fragment, no escapes, no "." or "..".
bool isSafeFileName(const QString &name);
// Negative when the announced version counts as newer than our own. Parts
// are compared first, second, fourth, third; huge parts are compared, not
// subtracted.
qint64 compareVersions(const QString &own, const QString &announced);
// The manifest's first line, without its line end.
QString firstLine(const QByteArray &body);

// The manifest's first line and its three fields ("version,file,md5"); the
// fields stay empty unless the line has exactly three.
struct Manifest {
    QString line;
    int fieldCount = 0;
    QString version;
    QString fileName;
    QByteArray md5;
};
Manifest readManifest(const QByteArray &body);
// Text from outside as it goes into a log line: cut to a bound, its
// length told when cut.
QString forLog(const QString &text);
} // namespace UpdateRules
