// The stand-in's side of the shell: how it splits a command line.
#pragma once

#include <shellapi.h>

#include <QStringList>

namespace standin {
// The parameters text split as a Windows program splits its command line.
QStringList splitCommandLine(const QString &parameters);
} // namespace standin
