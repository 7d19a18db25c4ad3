#include "TestMachine.h"

#include <standin/machine.h>

#include <QCoreApplication>
#include <QDir>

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
    QDir(path).removeRecursively();
    QDir().mkpath(path);
    return path;
}

QProcessEnvironment environment(const QString &machineRoot)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZAVMO_STANDIN_ROOT"), machineRoot.isEmpty() ? root() : machineRoot);
    env.insert(QStringLiteral("LD_LIBRARY_PATH"), binDir());
    env.insert(QStringLiteral("PATH"), binDir() + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
    return env;
}

} // namespace TestMachine
