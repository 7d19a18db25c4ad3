#pragma once

#include <QString>

class LoggerImpl;
class LogTagImpl;

// The one process-wide log: debugger output and an appended file.
class Logger
{
public:
    Logger();
    ~Logger();
    void open(const QString &path);

private:
    Logger(const Logger &) = delete;
    Logger &operator=(const Logger &) = delete;
    LoggerImpl *m_impl;
};

// A module's tag; every call writes one line while a logger exists.
class LogTag
{
public:
    explicit LogTag(const char *name);
    ~LogTag();
    void debug(const QString &message) const;
    void info(const QString &message) const;
    void warning(const QString &message) const;
    void error(const QString &message) const;

private:
    LogTag(const LogTag &) = delete;
    LogTag &operator=(const LogTag &) = delete;
    void write(int level, const QString &message) const;
    LogTagImpl *m_impl;
};

// Text from outside (a router's WiFi name, model or MAC) made fit for one
// log line: control characters and line or paragraph separators are written
// as \r, \n, \t or \xNN / \uNNNN, a byte that is not UTF-8 (RawText) as
// \xNN, and a backslash as two, so the line can neither be split nor forged
// and the original stays readable.
QString logSafe(const QString &text);
