/*
 * Tells processes apart by pid and the start time found in /proc, decides whether this process
 * counts as elevated, and derives a tag from the root path. processAlive relies on
 * processStartTime returning 0 when the entry cannot be read or parsed.
 */
#include "standin/src/liveness.h"

#include "standin/machine.h"

#include <QCryptographicHash>
#include <QFile>

#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace standin {

uint64_t processStartTime(int pid)
{
    if (pid <= 0)
        return 0;
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = f.readAll();
    // The command name is in parentheses and may hold spaces: count fields
    // from the last ')'; the start time is field 22.
    const int close = line.lastIndexOf(')');
    if (close < 0)
        return 0;
    // Skipping the parenthesis and the space puts field 3 at index 0, so field 22 is at index 19
    // and at least 20 entries are needed.
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    if (fields.size() < 20)
        return 0;
    return fields.at(19).toULongLong();
}

uint64_t ownStartTime()
{
    static const uint64_t t = processStartTime(int(::getpid()));
    return t;
}

bool processAlive(int pid, uint64_t startTime)
{
    if (pid <= 0)
        return false;
    // Signal 0 only tests the pid; EPERM means the process exists but may not be signalled.
    if (::kill(pid, 0) != 0 && errno != EPERM)
        return false;
    const uint64_t now = processStartTime(pid);
    if (now == 0)
        return false;
    // A startTime of 0 means unknown and accepts whichever process has the pid.
    return startTime == 0 || now == startTime;
}

bool processElevated()
{
    if (qEnvironmentVariable("ZAVMO_STANDIN_ELEVATED") == QLatin1String("1"))
        return true;
    const QJsonObject world = World::read();
    const QJsonValue major = World::valueAt(world, QStringLiteral("windows.major"));
    const QJsonValue admin = World::valueAt(world, QStringLiteral("user.admin"));
    const bool isAdmin = admin.isUndefined() ? true : admin.toBool();
    const int version = major.isUndefined() ? 6 : major.toInt();
    // Missing entries count as version 6 and administrator, which gives false; major 5 with no
    // admin entry gives true.
    return version < 6 && isAdmin;
}

QString rootTag()
{
    static const QString tag = QString::fromLatin1(
        QCryptographicHash::hash(root().toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
    return tag;
}

} // namespace standin
