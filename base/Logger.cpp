/*
 * Writes each message with its time, process, thread, level and tag to the debugger and, when a
 * file is open, to the log file. A LogTag passes its name and level to the LoggerImpl found
 * through g_instance, which the constructor sets and the destructor clears; without one the
 * message is dropped. A Logger therefore has to live for as long as lines are wanted.
 */
#include "base/Logger.h"

#include "base/LoggerImpl.h"
#include "base/RawText.h"

#include <QDateTime>

#include <atomic>

namespace {
std::atomic<LoggerImpl *> g_instance{nullptr};
const char *const kLevels[] = {"DBG", "INF", "WRN", "ERR"};

QString padded(quint32 id)
{
    return QString::number(id).rightJustified(4, QLatin1Char(' '));
}
} // namespace

class LogTagImpl
{
public:
    QString m_name;
};

LoggerImpl::LoggerImpl() : m_file(INVALID_HANDLE_VALUE)
{
    g_instance.store(this);
}

LoggerImpl::~LoggerImpl()
{
    g_instance.store(nullptr);
    if (m_file != INVALID_HANDLE_VALUE)
        CloseHandle(m_file);
}

LoggerImpl *LoggerImpl::instance()
{
    return g_instance.load();
}

void LoggerImpl::open(const QString &path)
{
    const std::u16string name = path.toStdU16String();
    // Append access without FILE_WRITE_DATA makes writes land at the end of the file, and
    // OPEN_ALWAYS keeps earlier content. On failure the handle is invalid and only the debugger
    // gets the lines.
    m_file = CreateFileW(name.c_str(), FILE_READ_DATA | FILE_APPEND_DATA,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
}

QString LoggerImpl::formatLine(const QString &timestamp, quint32 pid, quint32 tid, int level,
                               const QString &tag, const QString &message)
{
    // A longer tag keeps its last 20 characters, a shorter one is padded on the left, so the
    // columns line up.
    const QString fitted = tag.size() >= 20 ? tag.right(20) : tag.rightJustified(20, QLatin1Char(' '));
    // One pass over the pattern, so that no value is read as a placeholder.
    return QStringLiteral("%1[%5][%6][%2][%3] %4")
        .arg(timestamp, QLatin1String(kLevels[level & 3]), fitted, message, padded(pid), padded(tid));
}

void LoggerImpl::write(int level, const QString &tag, const QString &message)
{
    const QString line = formatLine(QDateTime::currentDateTime().toString(Qt::ISODate),
                                    GetCurrentProcessId(), GetCurrentThreadId(), level, tag, message)
                         + QStringLiteral("\r\n");
    OutputDebugStringW(line.toStdU16String().c_str());
    if (m_file == INVALID_HANDLE_VALUE)
        return;
    const QByteArray bytes = line.toUtf8();
    const char *p = bytes.constData();
    DWORD left = DWORD(bytes.size());
    // WriteFile may take fewer bytes than asked, so the loop goes on from where it stopped; an
    // error drops the rest.
    while (left > 0) {
        DWORD written = 0;
        if (!WriteFile(m_file, p, left, &written, nullptr))
            break;
        p += written;
        left -= written;
    }
    FlushFileBuffers(m_file);
}

Logger::Logger() : m_impl(new LoggerImpl) {}

Logger::~Logger()
{
    delete m_impl;
}

void Logger::open(const QString &path)
{
    m_impl->open(path);
}

LogTag::LogTag(const char *name) : m_impl(new LogTagImpl)
{
    m_impl->m_name = QString::fromUtf8(name);
}

LogTag::~LogTag()
{
    delete m_impl;
}

void LogTag::write(int level, const QString &message) const
{
    if (LoggerImpl *logger = LoggerImpl::instance())
        logger->write(level, m_impl->m_name, message);
}

void LogTag::debug(const QString &message) const
{
    write(0, message);
}

void LogTag::info(const QString &message) const
{
    write(1, message);
}

void LogTag::warning(const QString &message) const
{
    write(2, message);
}

void LogTag::error(const QString &message) const
{
    write(3, message);
}

QString logSafe(const QString &text)
{
    // LogTag does not apply this itself; callers pass outside text through it first.
    return RawText::forLog(text);
}
