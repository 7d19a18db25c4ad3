/*
 * Declares a log writer that holds one Windows file handle; formatLine is static, so building a
 * line needs no instance.
 */
#pragma once

#include <QString>
#include <windows.h>

class LoggerImpl
{
public:
    LoggerImpl();
    ~LoggerImpl();
    void open(const QString &path);
    void write(int level, const QString &tag, const QString &message);
    static QString formatLine(const QString &timestamp, quint32 pid, quint32 tid, int level,
                              const QString &tag, const QString &message);
    static LoggerImpl *instance();

    HANDLE m_file;
};
