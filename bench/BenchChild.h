// A zavmo child of a bench on a simulated machine of its own: its log
// mirrored to stderr, this folder's programs (the ping among them) first on
// PATH, and host settings that lead nowhere but to a closed loopback port.
#pragma once

#include <QByteArrayList>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QVariantMap>

namespace BenchChild {

inline QProcessEnvironment environment(const QString &root)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString bin = QCoreApplication::applicationDirPath();
    env.insert(QStringLiteral("ZAVMO_STANDIN_ROOT"), root);
    env.insert(QStringLiteral("ZAVMO_DEBUG_STDERR"), QStringLiteral("1"));
    env.insert(QStringLiteral("PATH"), bin + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")) && !env.contains(QStringLiteral("DISPLAY")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

// The settings file under root, with the given keys over the closed hosts.
inline void writeSettings(const QString &root, const QVariantMap &keys = {})
{
    const QString path = root + QStringLiteral("/Users/Public/TamrixConfig.ini");
    QDir().mkpath(QFileInfo(path).path());
    QSettings s(path, QSettings::IniFormat);
    const QString nowhere = QStringLiteral("127.0.0.1:9");
    s.setValue(QStringLiteral("Config/UpdateHost"), nowhere);
    s.setValue(QStringLiteral("Config/RouterHostName"), nowhere);
    s.setValue(QStringLiteral("Config/InternetCheckHost"), nowhere);
    s.setValue(QStringLiteral("Config/AutoUpdate"), false);
    for (auto it = keys.begin(); it != keys.end(); ++it)
        s.setValue(it.key(), it.value());
}

// The child's stdout thrown away, its stderr (the log) to be read.
inline void prepare(QProcess &process, const QProcessEnvironment &env)
{
    process.setProcessEnvironment(env);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setReadChannel(QProcess::StandardError);
}

// Reads stderr until it holds every line, the process ended or limitMs
// passed; what it read.
inline QByteArray readUntil(QProcess &process, const QByteArrayList &lines, qint64 limitMs, int pollMs)
{
    auto seen = [&lines](const QByteArray &err) {
        for (const QByteArray &line : lines)
            if (!err.contains(line))
                return false;
        return true;
    };
    QElapsedTimer clock;
    clock.start();
    QByteArray err;
    while (!seen(err) && clock.elapsed() < limitMs && process.state() != QProcess::NotRunning) {
        process.waitForReadyRead(pollMs);
        err += process.readAllStandardError();
    }
    return err;
}

// A field of /proc/PID/status in KiB, such as "VmRSS:"; -1 when unknown.
inline double statusKiB(qint64 pid, const char *field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').value(0).toDouble();
    return -1;
}

} // namespace BenchChild
