#pragma once

#include <AsyncOp.h>

#include <QPointer>
#include <QString>
#include <QStringList>

class QNetworkReply;
class SoapCoreImpl;

// One SOAP request to one host and port: envelope, HTTP POST, reply walk.
class BasicSoapOp : public AsyncOp
{
    Q_OBJECT
public:
    BasicSoapOp(SoapCoreImpl *core, int port, const QString &ns, const QString &action,
                const QStringList &names, const QStringList &values, const QString &host);
    ~BasicSoapOp() override;

    void post();

    static QString buildEnvelope(const QString &sessionId, const QString &ns, const QString &action,
                                 const QStringList &names, const QStringList &values);

protected:
    void doAbort() override;

private slots:
    void onReplyFinished();

private:
    SoapCoreImpl *m_core;
    int m_port;
    QString m_ns;
    QString m_action;
    QStringList m_argNames;
    QStringList m_argValues;
    QPointer<QNetworkReply> m_reply;
    QString m_host;
};
