/*
 * Lays out a simulated machine on disk and runs the build's tools on it. Folders are made below
 * standin::root(), and environment() hands that root, or one from newRoot(), to a child process in
 * ZAVMO_STANDIN_ROOT. startSim() takes such an environment, and stopProcesses() ends what it
 * started.
 */
#include "tests/support/TestMachine.h"

#include <standin/machine.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <unistd.h>

namespace TestMachine {

QString binDir()
{
    const QString dir = qEnvironmentVariable("ZAVMO_BIN_DIR");
    return dir.isEmpty() ? QCoreApplication::applicationDirPath() : dir;
}

QString sourceDir()
{
    return qEnvironmentVariable("ZAVMO_SOURCE_DIR");
}

QString root()
{
    return standin::root();
}

QString newRoot(const QString &name)
{
    const QString path = root() + QStringLiteral("/machines/") + name;
    // A second call with the same name empties the folder the first one returned.
    QDir(path).removeRecursively();
    QDir().mkpath(path);
    return path;
}

QProcessEnvironment environment(const QString &machineRoot)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZAVMO_STANDIN_ROOT"), machineRoot.isEmpty() ? root() : machineRoot);
    // Programs find their libraries in their own folder; an inherited search
    // path must not hand them others.
    env.remove(QStringLiteral("LD_LIBRARY_PATH"));
    // The build's folder goes first, so its programs win over system ones of the same name.
    env.insert(QStringLiteral("PATH"), binDir() + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
    return env;
}

QString programBeside(const QString &program, const QString &wlanDir)
{
    const QString wlanName = QStringLiteral("libwlanapi.so");
    // Only the last part of wlanDir names the folder: /a/partial and /b/partial share
    // programs/partial, and the later call clears the earlier. A trailing slash would leave the
    // name empty and clear all of programs/.
    const QString dir = root() + QStringLiteral("/programs/") + QFileInfo(wlanDir).fileName();
    QDir(dir).removeRecursively();
    if (!QDir().mkpath(dir))
        return QString();
    // The loader takes the program's folder from the file it runs, so a
    // symbolic link would not do.
    const QString target = dir + QLatin1Char('/') + QFileInfo(program).fileName();
    // Hard links cannot cross file systems; the copy covers that case.
    if (::link(QFile::encodeName(program).constData(), QFile::encodeName(target).constData()) != 0
        && !QFile::copy(program, target))
        return QString();
    QFileInfoList libraries = QDir(binDir()).entryInfoList({QStringLiteral("*.so")}, QDir::Files);
    // Dropping the build's own WLAN library keeps it from standing in when wlanDir has none.
    libraries.removeIf([&](const QFileInfo &library) { return library.fileName() == wlanName; });
    const QFileInfo wlan(wlanDir + QLatin1Char('/') + wlanName);
    if (wlan.exists())
        libraries << wlan;
    for (const QFileInfo &library : libraries) {
        if (!QFile::link(library.absoluteFilePath(), dir + QLatin1Char('/') + library.fileName()))
            return QString();
    }
    return target;
}

bool startSim(QProcess &process, const QProcessEnvironment &env, const QString &tool, const QStringList &args)
{
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(binDir() + QLatin1Char('/') + tool, args);
    if (!process.waitForStarted(10000))
        return false;
    QByteArray out;
    const bool ready = QTest::qWaitFor(
        [&] {
            // The ready text may arrive in pieces, so output is gathered across polls; a tool that
            // exits ends the wait early.
            out += process.readAllStandardOutput();
            return out.contains("\"ready\":true") || process.state() == QProcess::NotRunning;
        },
        20000);
    // The wait also succeeds when the process has ended, so the text decides.
    if (ready && out.contains("\"ready\":true")) {
        // This is all output read so far, which may be more than the ready line.
        process.setProperty("readyLine", out);
        return true;
    }
    process.kill();
    process.waitForFinished(5000);
    return false;
}

void stopProcesses(std::initializer_list<QProcess *> processes)
{
    for (QProcess *p : processes) {
        if (p->state() == QProcess::NotRunning)
            continue;
        p->terminate();
        if (!p->waitForFinished(5000))
            p->kill();
        // After kill() this collects the process; a stubborn one can take 10 seconds in total.
        p->waitForFinished(5000);
    }
}

} // namespace TestMachine
