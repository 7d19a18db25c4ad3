// The log lines of this process while a capture lives: the logger writes
// every line to the debugger output, which the stand-in hands to one sink.
#pragma once

#include <QMutex>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class LogCapture
{
public:
    // Turns a raw debugger line into what is kept, or nothing to drop it.
    using Filter = std::function<std::optional<QString>(const QString &text)>;

    // Keeps every line without its surrounding white space (the CR LF).
    LogCapture();
    explicit LogCapture(Filter filter);
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QStringList lines() const;
    void clear();

    // Lines whose message (what follows the "] " closing the prefix) is
    // exactly message.
    int countMessage(const QString &message) const;
    // Lines that contain part anywhere.
    int countContaining(const QString &part) const;
    bool contains(const QString &part) const { return countContaining(part) > 0; }

    // Every line as the debugger got it, line end included.
    static Filter raw();
    // Only the lines pattern matches, as its capture group; trimFirst strips
    // the line before matching.
    static Filter captured(const QString &pattern, int group, bool trimFirst);

private:
    mutable QMutex m_mutex;
    QStringList m_lines;
};
