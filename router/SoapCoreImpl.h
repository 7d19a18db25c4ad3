#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class AsyncOp;
class BasicSoapOp;
class FallbackSoapOp;
class LogTag;
class QNetworkAccessManager;
class SoapCore;
class WrappedSoapOp;

// The one tag of the SOAP client and its requests.
const LogTag &soapLog();

// State shared by every SOAP request: the network access manager, the
// session identifier, the ports to try, the target host and the wrapped mode.
class SoapCoreImpl : public QObject
{
    Q_OBJECT
public:
    explicit SoapCoreImpl(SoapCore *owner);
    ~SoapCoreImpl() override;

    AsyncOp *invoke(const QString &ns, const QString &action, const QStringList &names,
                    const QStringList &values);
    QList<int> ports() const;
    void promotePort(int port);

    BasicSoapOp *createBasicSoapOp(int port, const QString &ns, const QString &action,
                                   const QStringList &names, const QStringList &values,
                                   const QString &host);
    FallbackSoapOp *createFallbackSoapOp(const QString &ns, const QString &action,
                                         const QStringList &names, const QStringList &values,
                                         const QString &host);
    WrappedSoapOp *createWrappedSoapOp(const QString &ns, const QString &action,
                                       const QStringList &names, const QStringList &values,
                                       const QString &host);

    SoapCore *owner;
    QPointer<QNetworkAccessManager> m_manager;
    QString m_sessionId;
    QList<int> m_ports;
    QString m_newStatus;
    bool m_wrapMode;
    QString m_host;
};
