#pragma once

#include "base/AsyncOp.h"

#include <QPointer>
#include <QString>
#include <QStringList>

class QNetworkReply;
class SoapCoreImpl;

// One SOAP request to one host and port: envelope, HTTP POST, reply walk.
class BasicSoapOp : public AsyncOp
{
    Q_OBJECT
    // The HTTP status the router answered with; 0 when none came. Kept also
    // when the request failed, so that a caller can tell a refusal from a
    // lost link.
    Q_PROPERTY(int httpStatus READ httpStatus)
public:
    // A router's answer is a few kilobytes; anything past this is cut off
    // as it arrives and counts as a failed exchange.
    static constexpr qint64 kMaxReplyBytes = 64 * 1024;

    BasicSoapOp(SoapCoreImpl *core, int port, const QString &ns, const QString &action,
                const QStringList &names, const QStringList &values, const QString &host);
    ~BasicSoapOp() override;

    void post();
    int httpStatus() const { return m_httpStatus; }

    static QString buildEnvelope(const QString &sessionId, const QString &ns, const QString &action,
                                 const QStringList &names, const QStringList &values);

protected:
    void doAbort() override;

private slots:
    void onReplyFinished();
    void onReplyMetaData();
    void onReplyReadyRead();

private:
    SoapCoreImpl *m_core;
    int m_port;
    QString m_ns;
    QString m_action;
    QStringList m_argNames;
    QStringList m_argValues;
    QPointer<QNetworkReply> m_reply;
    QString m_host;
    QByteArray m_body;
    bool m_oversized = false;
    int m_httpStatus = 0;

    void cutOversized();
};
