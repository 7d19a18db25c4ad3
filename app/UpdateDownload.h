#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

class QFile;
class QNetworkReply;

// The body of one update request as it arrives, under bounds: at most
// maxBytes, the whole request within totalMs and never silent for stallMs
// (the system's milliseconds; 0: no such limit). The manifest is kept in
// memory; the installer goes straight into a file of its own, hashed on the
// way. A request that breaks a bound is aborted and failure() tells why.
// The file is removed when the object goes, unless it was kept.
class UpdateDownload : public QObject
{
    Q_OBJECT

public:
    struct Limits {
        qint64 maxBytes = 0;
        qint64 totalMs = 0;
        qint64 stallMs = 0;
    };

    UpdateDownload(const Limits &limits, QObject *parent);
    ~UpdateDownload() override;

    // Creates path afresh for the body; a stale file there is removed first,
    // anything else there (a folder) refuses. Before attach.
    bool openFile(const QString &path, QString *error);
    // Starts reading the reply and the clocks.
    void attach(QNetworkReply *reply);
    // Takes what the reply still holds once it finished.
    void drain();

    QString failure() const { return m_failure; }
    qint64 received() const { return m_received; }
    // The body, when it is kept in memory.
    QByteArray body() const { return m_body; }
    // MD5 of the bytes received, lower-case hexadecimal.
    QByteArray md5Hex() const;
    QString filePath() const { return m_path; }
    // Writes the file out and closes it; false when any write failed.
    bool closeFile();
    // The file was moved away: it is no longer removed.
    void keepFile();

private:
    void onMetaData();
    void onReadyRead();
    // Records why and aborts the request (abort last: it may end us).
    void refuse(const QString &why);

    Limits m_limits;
    QPointer<QNetworkReply> m_reply;
    QTimer m_total;
    QTimer m_stall;
    QFile *m_file = nullptr;
    QString m_path;
    bool m_writeFailed = false;
    QCryptographicHash m_hash{QCryptographicHash::Md5};
    QByteArray m_body;
    qint64 m_received = 0;
    QString m_failure;
};
