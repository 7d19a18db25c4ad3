/*
 * Takes a network reply in pieces of at most 64 KiB, counts and hashes them, and puts them into a
 * file if openFile() was called before attach(), else into memory. Two timers and a byte bound
 * limit the transfer, and breaking one ends in refuse(), as does a failed write. The text in
 * m_failure doubles as the stop flag: once set, no more data is taken. When the reply has
 * finished, drain() fetches the rest; only then are body and checksum complete.
 */
#include "app/UpdateDownload.h"

#include "base/TimeScale.h"

#include <QFile>
#include <QFileInfo>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace {
// What Qt may buffer of a reply before we read it, and what we read at once.
const qint64 kReadBuffer = 4 * 1024 * 1024;
const qint64 kPiece = 64 * 1024;
} // namespace

UpdateDownload::UpdateDownload(const Limits &limits, QObject *parent) : QObject(parent), m_limits(limits)
{
    m_total.setSingleShot(true);
    m_stall.setSingleShot(true);
    connect(&m_total, &QTimer::timeout, this,
            [this] { refuse(QStringLiteral("not complete within %1 ms").arg(m_limits.totalMs)); });
    connect(&m_stall, &QTimer::timeout, this,
            [this] { refuse(QStringLiteral("no data for %1 ms").arg(m_limits.stallMs)); });
}

UpdateDownload::~UpdateDownload()
{
    // m_file is set from openFile() until keepFile(), so a file not kept is removed here, closed
    // first because Windows does not delete it while it is open.
    if (m_file) {
        m_file->close();
        QFile::remove(m_path);
        delete m_file;
    }
}

bool UpdateDownload::openFile(const QString &path, QString *error)
{
    m_path = path;
    const QFileInfo stale(path);
    // A leftover of an earlier run (or a link planted there) goes; the
    // file is then made new, so nothing is written through a link.
    if ((stale.exists() || stale.isSymLink()) && (stale.isSymLink() || stale.isFile()))
        QFile::remove(path);
    auto *file = new QFile(path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        if (error)
            *error = file->errorString();
        delete file;
        return false;
    }
    m_file = file;
    return true;
}

void UpdateDownload::attach(QNetworkReply *reply)
{
    m_reply = reply;
    reply->setReadBufferSize(kReadBuffer);
    connect(reply, &QNetworkReply::metaDataChanged, this, &UpdateDownload::onMetaData);
    connect(reply, &QNetworkReply::readyRead, this, &UpdateDownload::onReadyRead);
    if (m_limits.totalMs > 0)
        m_total.start(TimeScale::ms(m_limits.totalMs));
    if (m_limits.stallMs > 0)
        m_stall.start(TimeScale::ms(m_limits.stallMs));
}

void UpdateDownload::drain()
{
    // The reply is complete, so the clocks must not refuse it now; the last bytes still pass the
    // size check.
    m_total.stop();
    m_stall.stop();
    onReadyRead();
}

QByteArray UpdateDownload::md5Hex() const
{
    return m_hash.result().toHex();
}

bool UpdateDownload::closeFile()
{
    if (!m_file)
        return false;
    // close() returns no result, hence the checks around it. m_file stays set, so the file is
    // still removed later unless keepFile() follows.
    const bool flushed = m_file->flush();
    m_file->close();
    return flushed && !m_writeFailed && m_file->error() == QFileDevice::NoError;
}

void UpdateDownload::keepFile()
{
    delete m_file;
    m_file = nullptr;
}

void UpdateDownload::onMetaData()
{
    if (!m_reply || !m_failure.isEmpty())
        return;
    // Refused before a byte of the body is taken.
    bool known = false;
    const qint64 announced = m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
    // A length that is missing or too low passes here; the count in onReadyRead() catches it.
    if (known && announced > m_limits.maxBytes)
        refuse(QStringLiteral("announced %1 bytes, more than %2").arg(announced).arg(m_limits.maxBytes));
}

void UpdateDownload::onReadyRead()
{
    while (m_reply && m_failure.isEmpty() && m_reply->bytesAvailable() > 0) {
        // One byte past the bound is enough to know.
        const qint64 room = m_limits.maxBytes - m_received + 1;
        // With a bound of 100 and 100 bytes received, room is 1: a further byte makes 101 and is
        // refused before it is hashed or stored.
        const QByteArray piece = m_reply->read(qMin(kPiece, room));
        if (piece.isEmpty())
            break;
        if (m_received + piece.size() > m_limits.maxBytes) {
            refuse(QStringLiteral("more than %1 bytes").arg(m_limits.maxBytes));
            return;
        }
        m_received += piece.size();
        m_hash.addData(piece);
        if (m_file) {
            if (m_file->write(piece) != piece.size()) {
                m_writeFailed = true;
                refuse(QStringLiteral("cannot write %1: %2").arg(m_path, m_file->errorString()));
                return;
            }
        } else {
            m_body += piece;
        }
        // start() begins the same interval again; an inactive timer stays off, be it for no limit
        // or because drain() stopped it.
        if (m_stall.isActive())
            m_stall.start();
    }
}

void UpdateDownload::refuse(const QString &why)
{
    // Only the first reason is kept.
    if (!m_failure.isEmpty())
        return;
    m_failure = why;
    m_total.stop();
    m_stall.stop();
    // Queued: Qt does not take an abort from inside its own signals.
    if (m_reply && m_reply->isRunning())
        QMetaObject::invokeMethod(m_reply.data(), &QNetworkReply::abort, Qt::QueuedConnection);
}
