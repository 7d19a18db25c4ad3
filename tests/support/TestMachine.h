#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <initializer_list>

class QProcess;

// Shared facts of a test's simulated machine. The test runner gives every
// test executable a fresh stand-in root; these helpers find the built tools
// and make further roots for tests that need several machines.
namespace TestMachine {
QString binDir();    // where zavmo, the stand-in libraries and tools are
QString sourceDir(); // the source tree
QString root();      // this test's stand-in root
// A fresh, empty folder for a second machine, below this test's root.
QString newRoot(const QString &name);
// The environment a child process of the simulated machine runs with.
QProcessEnvironment environment(const QString &root = QString());
// A folder of its own below this test's root holding the program (hard-linked
// or copied), the build's other libraries and the WLAN library of wlanDir, or
// none when wlanDir holds none. Started from there, the program binds that
// library, as a program binds the one in its own folder. Returns the
// program's path there, empty on failure.
QString programBeside(const QString &program, const QString &wlanDir);
// Starts a simulator tool of the build as a process with env and waits for
// its ready line, which it keeps as the property "readyLine"; false (and no
// process left) when it did not come.
bool startSim(QProcess &process, const QProcessEnvironment &env, const QString &tool, const QStringList &args);
// Ends each running process: asked first, killed when it stays.
void stopProcesses(std::initializer_list<QProcess *> processes);
} // namespace TestMachine
