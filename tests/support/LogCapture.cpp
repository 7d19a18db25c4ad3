/*
 * Collects debugger output in a list by installing a sink for the object's lifetime. Each text
 * passes the filter first, and what it returns is stored under the mutex. The counting methods
 * work on a copy from lines(), so they hold no lock while they scan.
 */
#include "tests/support/LogCapture.h"

#include <standin/machine.h>

#include <QMutexLocker>

LogCapture::LogCapture() : LogCapture([](const QString &text) { return std::optional<QString>(text.trimmed()); })
{
}

LogCapture::LogCapture(Filter filter)
{
    standin::setDebugSink([this, filter = std::move(filter)](const std::u16string &text) {
        std::optional<QString> kept = filter(QString::fromStdU16String(text));
        if (!kept)
            return;
        QMutexLocker lock(&m_mutex);
        m_lines.append(std::move(*kept));
    });
}

LogCapture::~LogCapture()
{
    // The sink holds this, so it has to go before the members do.
    standin::setDebugSink(nullptr);
}

QStringList LogCapture::lines() const
{
    QMutexLocker lock(&m_mutex);
    return m_lines;
}

void LogCapture::clear()
{
    QMutexLocker lock(&m_mutex);
    m_lines.clear();
}

int LogCapture::countMessage(const QString &message) const
{
    // With message "done", "[INF][Bean] done" counts and "[INF][Bean] not done" does not.
    const QString tail = QStringLiteral("] ") + message;
    int n = 0;
    for (const QString &l : lines())
        n += l.endsWith(tail) ? 1 : 0;
    return n;
}

int LogCapture::countContaining(const QString &part) const
{
    int n = 0;
    for (const QString &l : lines())
        n += l.contains(part) ? 1 : 0;
    return n;
}

LogCapture::Filter LogCapture::raw()
{
    return [](const QString &text) { return std::optional<QString>(text); };
}

LogCapture::Filter LogCapture::captured(const QString &pattern, int group, bool trimFirst)
{
    const QRegularExpression re(pattern);
    return [re, group, trimFirst](const QString &text) -> std::optional<QString> {
        const QRegularExpressionMatch m = re.match(trimFirst ? text.trimmed() : text);
        if (!m.hasMatch())
            return std::nullopt;
        // A group that took no part in the match gives a null string, which is still kept as a
        // line.
        return m.captured(group);
    };
}
